// QuillLogo property lists: name/value pairs attached to a name. An entry is a two-element list (name,
// property list); the property list is flat, prop1 value1 prop2 value2 ..., and never empty while the entry
// is kept. Entries live in one visible and one buried chain (collector roots), new ones at the head. The
// store owns its property lists: SETPLIST keeps a copy and PLIST gives one, so PPROP and REMPROP never change
// a list that a line or a variable holds.
#pragma once

#include "quilllogo/nodes.h"

LogoRef PrimPProp(LogoRef *inputs);
LogoRef PrimGProp(LogoRef *inputs);
LogoRef PrimRemProp(LogoRef *inputs);
LogoRef PrimPList(LogoRef *inputs);
LogoRef PrimSetPList(LogoRef *inputs);
LogoRef PrimPps(LogoRef *inputs);
LogoRef PrimErProps(LogoRef *inputs);
LogoRef PrimBuryPList(LogoRef *inputs);
LogoRef PrimUnburyPList(LogoRef *inputs);

// Every entry from one chain to the other, one at a time from the head (the order is reversed).
void BuryAllProps();
void UnburyAllProps();
// PPS, and with buried entries the workspace text: each buried entry followed by its BURYPLIST line.
void PrintPLists(bool withBuried);

void InstallPropertyListPrimitives();
