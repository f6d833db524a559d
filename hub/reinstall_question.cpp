/*
 * Only a Yes answer to the Yes/No box yields true.
 */
#include "hub/reinstall_question.h"

#include "common/string_ids.h"
#include "framework/message_box.h"

bool AskToReinstallEverything() { return AppMessageBox(IDS_REINSTALL_QUESTION, MB_YESNO) == IDYES; }
