// Resource and control ids, shared by the program's code and its .rc files.
#pragma once

#define IDD_MAIN 101
#define IDI_VELMORA 102
#define IDD_CONFIRM 103
#define IDD_WAIT 104
#define IDD_ABOUT 107

// Main dialog
#define IDC_START_STOP 1000
#define IDC_GRAPH 1001
#define IDC_AVERAGE_RATE 1002
#define IDC_DRIVE_LIST 1003
#define IDC_POSITION 1004
#define IDC_CURRENT_RATE 1007
#define IDC_RESET 1008
#define IDC_BURST 1009
#define IDC_ERRORS 1010
#define IDC_ABOUT 1011
#define IDC_BLOCK_SIZE 1015
#define IDC_LOG_RESULTS 1017
#define IDC_DURATION 1021
#define IDC_ELEVATE 1022
#define IDC_UNITS 1023
#define IDC_MODE 1024
#define IDC_MODE_LABEL 1025
#define IDC_WRITE_ZEROS 1028
#define IDC_RANDOM 1029
#define IDC_FIGURES 1031
#define IDC_DEPTH 1036
#define IDC_DEPTH_LABEL 1037

// Confirmation dialog
#define IDC_CONFIRM_PHRASE 1019
#define IDC_CONFIRM_MESSAGE 1020

// Wait window
#define IDC_WAIT_MESSAGE 1026

// Suite results dialog; IDM_SUITE_RESULTS asks the main window to show it
#define IDD_SUITE_RESULTS 110
#define IDC_SUITE_TABLE 1060
#define IDC_SUITE_COPY 1061
#define IDC_SUITE_COMPARE 1062
#define IDM_SUITE_RESULTS 1063

// About dialog
#define IDC_ABOUT_TEXT 1030
#define IDC_ABOUT_LINK 1042
