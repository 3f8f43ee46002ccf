// Control identifiers shared by the suite's dialog template and its tests.
#pragma once
#define IDC_TEST_EDIT 3001
