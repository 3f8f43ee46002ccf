// The identifiers of quorl.scr's resources and dialog controls, shared by the
// resource script and the C++ sources. The numbers are what the system and
// the screen saver layer look for; they must not change.
#pragma once

// Icon of the saver window's class.
#define IDI_SAVER 100

// String table.
#define IDS_PASSWORD_KEY 1000   // "PWProtected", the key of that setting
#define IDS_SETTINGS_FILE 1001  // "control.ini"
#define IDS_SCREEN_SAVER 1002
#define IDS_PASSWORD 1003
#define IDS_PASSWORDS_DIFFER 1004
#define IDS_CHANGE_PASSWORD 1005
#define IDS_WRONG_PASSWORD 1006
#define IDS_APP_NAME 1007       // the layer's application name; its first character is the section
#define IDS_NO_MEMORY_FOR_HELP 1008
#define IDS_HELP_FILE 1009

// The configuration dialog and its controls (OK and Cancel are IDOK and IDCANCEL).
#define IDD_CONFIGURE 2003
#define IDC_PASSWORD_PROTECTED 108
#define IDC_SET_PASSWORD 109
#define IDC_LINES 1000
#define IDC_ELLIPSES 1001
#define IDC_CIRCLES 1002
#define IDC_RECTANGLES 1003
#define IDC_MAX_SIZE 1004
#define IDC_TWO_IMAGES 1005
#define IDC_HELP_BUTTON 1006  // IDC_HELP is a system cursor
