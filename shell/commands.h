// Command ids: every menu and keyboard command reaches the card window as WM_COMMAND with one of these.
#pragma once

#include "platform/types.h"

// File menu
constexpr UINT kCmdNewStack = 100, kCmdOpenStack = 101, kCmdSaveStack = 102, kCmdSaveStackAs = 103,
               kCmdExportScreen = 105, kCmdPageSetup = 107, kCmdPrint = 108, kCmdSlideShow = 109,
               kCmdExit = 110;
// Edit menu
constexpr UINT kCmdUndo = 150, kCmdCut = 151, kCmdCopy = 152, kCmdPaste = 153, kCmdClear = 154;
// Keys of the authoring edition that send a command the player has no handler for
constexpr UINT kCmdCtrlA = 106, kCmdCtrlN = 155, kCmdCtrlAltC = 367;
// Navigation
constexpr UINT kCmdBack = 200, kCmdPreviousStack = 201, kCmdFirstCard = 202, kCmdPreviousCard = 203,
               kCmdNextCard = 204, kCmdLastCard = 205, kCmdJumpToCard = 206, kCmdFindText = 207;
// Help menu and Preferences
constexpr UINT kCmdAbout = 651, kCmdPreferences = 652, kCmdHelpTopics = 653, kCmdHelpSearch = 654,
               kCmdHelpIndex = 655, kCmdWebPage = 656;
