#pragma once
// TovaloHub's answer to the update run's reinstall question (CUpdateManager::m_confirmReinstall).
// Called on the user-interface thread.

// Shows text 2001 in a Yes/No box; true when the user answers Yes.
bool AskToReinstallEverything();
