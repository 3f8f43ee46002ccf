// The screen saver layer: owns WinMain, the choice of mode, the saver window
// and its message loop, and the configuration dialog's runner. The program
// supplies the three callbacks below and the resources IDI_SAVER,
// IDS_APP_NAME and IDD_CONFIGURE of resources/resource_ids.h.
#pragma once

#include <windows.h>

// Supplied by the program.
LRESULT CALLBACK ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CALLBACK ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI RegisterDialogClasses(HINSTANCE instance);

// Supplied by the layer.
LRESULT CALLBACK DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
extern HINSTANCE SaverInstance;  // the module's instance handle
extern WCHAR SaverAppName[40];   // string IDS_APP_NAME
extern UINT HelpMessage;         // registered under SaverAppName; posted on F1
// Set by the program when the saver window is created: nonzero, the user's
// input locks the workstation as it ends the saver. Another program taking
// the screen ends the saver without a lock.
extern BOOL LockOnUserInput;
