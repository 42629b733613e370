// Card navigation: leaving a card and arriving at another, the moves that menus, keys, actions, plug-ins and
// scripts ask for (first, last, previous and next with wrap-around, a card by id, number or name, the last
// marked card, the remembered return point, Back, another stack file), the frame title and the Jump to card
// dialog. Every move takes a transition number, a QuickTime effect id (0 none) and a speed.
#pragma once

#include "core/memref.h"
#include "platform/window/window.h"

#include <cstdint>

constexpr int kBackStackSlot = 7, kMarkedCardSlot = 10, kReturnPointSlot = 13;
constexpr uint16_t kDefaultTransition = 3, kDefaultSpeed = 8;

void LeaveCard(bool pushHistory);
void ArriveAtCard(uint16_t transition, uint16_t effect, uint16_t speed, bool stackJustOpened);

void GoToCard(uint16_t cardId, uint16_t transition, uint16_t effect, uint16_t speed);
void GoToCardNoHistory(uint16_t cardId, uint16_t transition, uint16_t effect, uint16_t speed);
void GoFirstCard(uint16_t transition, uint16_t effect, uint16_t speed);
void GoLastCard(uint16_t transition, uint16_t effect, uint16_t speed);
void GoPrevCard(uint16_t transition, uint16_t effect, uint16_t speed);
void GoNextCard(uint16_t transition, uint16_t effect, uint16_t speed);
void GoToSpecialCard(int16_t target, uint16_t transition, uint16_t effect, uint16_t speed);
void GoToMarkedCard(uint16_t transition, uint16_t effect, uint16_t speed);
void GoBack(uint16_t transition, uint16_t effect, uint16_t speed);
void ReturnToPreviousStack(uint16_t transition, uint16_t effect, uint16_t speed);
void GoToCardChecked(uint16_t cardId, int slot, uint16_t transition, uint16_t effect, uint16_t speed,
                     bool pushHistory);
// 1 when a stack was opened.
int GoToOtherStack(int slot, uint16_t cardId, uint16_t transition, uint16_t effect, uint16_t speed,
                   bool pushHistory, bool lookBesideFirst);
void RedrawCurrentCard(int flag);

// The card a typed text names: a text of digits is a card number (1..count), any other text that is not all
// blanks a card name (its first maxLength characters, at most 33). 0 for none.
MemRef FindCardByNumberOrName(const char *text, uint16_t cardCount, int maxLength);
void JumpToCardDialog(HWND parent);
// The stack's name, and with the show-card-number setting " - Card " and the card's number among the cards
// not deleted (" * Card " for a card of a background group).
void UpdateFrameTitle(int force);
void MakeFrameTitle(char *title, int size); // what UpdateFrameTitle sets

void SaveCurrentCardChanges();
void ReleaseCardItems();

// The marked card (its stack in slot 10) and the return point (its stack in slot 13).
uint16_t GetMarkedCardId();
void RememberMarkedCard(uint16_t cardId);
bool IsReturnPointSet();
uint16_t GetReturnPointCardId();
void SetReturnPoint(uint16_t cardId); // the current stack's file becomes the return point's stack

// Commands 200 (Back) to 206 (Jump to card); 1 when the id is one of them.
int DoNavigationCommand(HWND window, UINT id);
// Gives the stack model its navigation services (leaving and arriving at cards, the Back history, the frame
// title); the program does this at start-up.
void InstallNavigation();
void ResetNavigation(); // the history, marked card and return point forgotten (exit and tests)
