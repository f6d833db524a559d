#pragma once
// String-table numbers of every program. Included by the code and by the .rc files (windres reads
// plain #defines only), so a number is written once.

// The application title, the caption of every message box (each program's table has its own);
// TovaloWatch's ("TovaloWatch") also names its single-instance event and its settings key.
#define IDS_APP_TITLE 57344

// TovaloHub and tovalo.exe (common/string_table.rc).
#define IDS_OLE_INIT_FAILED        100
#define IDS_HELP_PAGE_FAILED       1004
#define IDS_HOME_PAGE_FAILED       1005
#define IDS_NO_DEVICE_CONNECTED    1009
#define IDS_ERROR_DURING_UPDATE    1024
#define IDS_MODELINFO_TOO_SHORT    1025
#define IDS_MODELINFO_START_TAG    1026
#define IDS_MODELINFO_VERSION      1027
#define IDS_MODELINFO_PKG_COUNT    1028
#define IDS_MODELINFO_PKG_LINES    1029
#define IDS_MODELINFO_DOMAIN       1030
#define IDS_LIVE_UPDATE_FAILED     1031
#define IDS_REINSTALL_QUESTION     2001
// The progress texts come in threes: the number of state 0, then state 1 and 2.
#define IDS_FORMAT_STATUS          2009
#define IDS_FORMAT_STATUS_END      2011
#define IDS_DOWNLOAD_COUNTER       3002
#define IDS_DOWNLOAD_COUNTER_1     3003
#define IDS_DOWNLOAD_COUNTER_2     3004
#define IDS_INSTALL_COUNTER        3009
#define IDS_INSTALL_COUNTER_1      3010
#define IDS_INSTALL_COUNTER_2      3011
#define IDS_HOURS                  3012
#define IDS_MINUTES                3013
#define IDS_SECONDS                3014
#define IDS_DISK_SPACE_NEEDED      3015
#define IDS_ELAPSED                3016
#define IDS_COPY_FAILED            3018
#define IDS_INSTALL_FAILED         3020
#define IDS_DOWNLOAD_FAILED        3021
#define IDS_DOWNLOAD_DISK_FULL     3022
#define IDS_DOWNLOAD_ACCESS        3023
#define IDS_CANNOT_CONNECT_TO      3025
// Causes that are not the network's, where the run's own checks find them.
#define IDS_DOWNLOAD_DAMAGED       3026
#define IDS_INSTALL_DAMAGED        3027
#define IDS_DIGEST_MISMATCH        3028
#define IDS_LENGTH_MISMATCH        3050
#define IDS_DEVICE_PATH_OUTSIDE    3029
#define IDS_DEVICE_PATH_OTHER_NAME 3030
// The user's own files saved to the PC before a format (a folder's path).
#define IDS_USER_FILES_SAVED       3031
// The download folder (its path) lies on the Tovalo (its root) that a format would erase.
#define IDS_BACKUP_ON_DEVICE       3032
// Before a format: how many items could not be saved, and the first of their paths.
#define IDS_UNSAVED_QUESTION       3033
// A backup was taken and the device was not formatted (a folder's path).
#define IDS_USER_FILES_KEPT        3034
// TovaloHub's offer to put the saved files back after a good formatting run (the folder; the
// counts restored, already there, differing and kept, not restored; the folder), and the folder
// they stay in when the user declines.
#define IDS_RESTORE_QUESTION       3040
#define IDS_RESTORE_DONE           3041
#define IDS_RESTORE_DECLINED       3042
#define IDS_CONNECT_DEVICE         10001
#define IDS_BOTH_UPDATES           10002
#define IDS_SOFTWARE_UPDATE        10003
#define IDS_DATABASE_UPDATE        10004
#define IDS_UP_TO_DATE             10005
#define IDS_UPDATING               10006
#define IDS_ERROR_DISCONNECT       10007
// The main window's title and connection texts, and the maker's pages it opens (paths on its web host).
#define IDS_MAIN_WINDOW_TITLE      10010
#define IDS_NOT_CONNECTED          10011
#define IDS_CONNECTED              10012
#define IDS_GOLF_LIST_PATH         10013
#define IDS_HOME_PAGE_PATH         10014
#define IDS_UPDATE_GUIDE_PATH      10015

// Messages of the error codes (CAppException): the code is the text's number.
#define IDS_ERR_CONNECTION     11000
#define IDS_ERR_REFUSED        12000
#define IDS_ERR_MALFORMED      13000
#define IDS_ERR_UPDATE_RUNNING 20000
#define IDS_ERR_FORMAT         22000
#define IDS_ERR_DOWNLOAD       23000
#define IDS_ERR_INSTALL        25000
#define IDS_ERR_DISK_SPACE     33000

// TovaloRefresh (refresh/strings.rc): the messages of a failed live update.
#define IDS_LIVEUPDATE_NO_CONNECTION    40000
#define IDS_LIVEUPDATE_NO_VERSION       40001
#define IDS_LIVEUPDATE_DOWNLOAD_FAILED  40002
#define IDS_LIVEUPDATE_REPLACE_FAILED   40003
// TovaloRefresh's window: the overall bar's caption, the file's kilobytes received of its size and
// the files done of all.
#define IDS_LIVEUPDATE_OVERALL_PROGRESS 40004
#define IDS_LIVEUPDATE_FILE_KILOBYTES   40005
#define IDS_LIVEUPDATE_FILE_COUNT       40006
// TovaloRefresh: a downloaded program that the installation's publisher did not sign.
#define IDS_LIVEUPDATE_NOT_PUBLISHERS   40007

// TovaloWatch (watch/TovaloWatch.rc): the notification icon's tip.
#define IDS_TRAY_ICON_TIP 41000
