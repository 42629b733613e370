// QuillLogo variables: global bindings in seven hash chains (visible and buried), and the local bindings of
// the running procedure, kept in its frame. A binding is a two-element list (name, value). A variable seen
// from a procedure is its own local, else the global; locals of calling procedures are not visible.
#pragma once

#include "quilllogo/nodes.h"

// Where FindBinding looks, in this order.
constexpr int kBindLocal = 1, kBindVisible = 2, kBindBuried = 4, kBindAnywhere = 7;

LogoRef FindBinding(LogoRef name, int where);                // the binding list, or none
LogoRef AddBinding(LogoRef name, LogoRef value, bool local); // the new binding, or none after error 23
LogoRef BindingValue(LogoRef binding);
void SetBindingValue(LogoRef binding, LogoRef value);
LogoRef LookupVariable(LogoRef word);  // a leading ":" removed; error 9 and none when unbound
LogoRef VariableValueOf(LogoRef word); // the same without reporting
// The binding MAKE of name would set; none when MAKE would make a new global or leave the name alone.
LogoRef FindMakeBinding(LogoRef name);

// Loading mode: set while a stored workspace runs; MAKE then leaves names bound only as buried globals.
void SetLogoLoadingMode(bool on);
bool IsLogoLoadingMode();

void BuryAllNames();
void UnburyAllNames();
void PrintMakeLine(LogoRef binding);
void PrintNames(bool withBuried);

LogoRef PrimLocal(LogoRef *inputs);
LogoRef PrimMake(LogoRef *inputs);
LogoRef PrimName(LogoRef *inputs);
LogoRef PrimNameP(LogoRef *inputs);
LogoRef PrimThing(LogoRef *inputs);
LogoRef PrimPon(LogoRef *inputs);
LogoRef PrimPons(LogoRef *inputs);
LogoRef PrimErn(LogoRef *inputs);
LogoRef PrimErns(LogoRef *inputs);
LogoRef PrimBuryName(LogoRef *inputs);
LogoRef PrimUnburyName(LogoRef *inputs);

void InstallVariablePrimitives();
