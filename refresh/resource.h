#pragma once
// Resource numbers of TovaloRefresh.

#define IDR_MAINFRAME 128  // the program's icon

#define IDB_REFRESH_FACE 310         // the window's picture, 464 x 260
#define IDB_OVERALL_BAR 313          // the overall progress bar
#define IDB_FILE_BAR 314             // the file progress bar
#define IDB_STEP_DONE 315            // step icons, 13 x 13
#define IDB_STEP_PENDING 316
#define IDB_STEP_RUNNING 317
#define IDB_STEP_CHECK_LABEL 318     // step labels: four frames of 13 pixels, one under the other
#define IDB_STEP_DOWNLOAD_LABEL 319
#define IDB_STEP_FINISH_LABEL 320
