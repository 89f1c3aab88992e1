// Resource ids of the window driver's fixture program, shared by its .rc, its code and the tests.
#pragma once

#define IDD_FIXTURE 1
#define IDC_PROMPT 100
#define IDC_NAME 101
#define IDC_REMEMBER 102
#define IDC_MODE 103
#define IDC_STATUS 104
