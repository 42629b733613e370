// QuillLogo user procedures: definitions made by TO (from script text), DEFINE (from a list) or COPYDEF, kept
// in seven hash chains of visible procedures and seven of buried ones (collector roots), listed, erased,
// buried and unburied. A definition is a list (name, parameters, line 1, ..., line n); parameters is a list
// of names without their ":" or none. Nested item scripts open definition scopes: a TO inside one hides a
// procedure of the same name made outside it, and the scope's definitions go when it closes. Also the
// workspace-wide primitives ERALL, POALL, BURYALL and UNBURYALL.
#pragma once

#include "quilllogo/nodes.h"

LogoRef FindProc(LogoRef *name);         // visible chains first; *name comes to share the stored name word
LogoRef NewProcDefinition(LogoRef name); // (name, none) at the head of its visible chain
void RemoveProcDefinition(LogoRef definition, int chain); // by reference, from the visible or buried chain
void PushLocalScope();
void PopLocalScope(); // removes every definition made while the scope was on top
void ResetDefinitionScopes();

// The definer of TO (row 336) and ON (row 190): the title after the cursor, then body lines up to END.
void ReadProcDefinition(LogoRef *cursor, int row, bool continueLines);
// Whether body lines read by TO may carry a bracketed list over several lines (the script runner's choice).
void SetProcDefinitionContinuation(bool on);

void PrintProcTitle(LogoRef definition);
void PrintProcedure(LogoRef definition);
// POPS, and with buried procedures the workspace text: each buried one followed by its BURY line.
void PrintProcs(bool withBuried);
void BuryAllProcs();
void UnburyAllProcs();

LogoRef PrimTo(LogoRef *cursor);
LogoRef PrimOn(LogoRef *cursor);
LogoRef PrimDefine(LogoRef *inputs);
LogoRef PrimDefinedP(LogoRef *inputs);
LogoRef PrimText(LogoRef *inputs);
LogoRef PrimCopyDef(LogoRef *inputs);
LogoRef PrimErase(LogoRef *inputs);
LogoRef PrimErps(LogoRef *inputs);
LogoRef PrimPo(LogoRef *inputs);
LogoRef PrimPot(LogoRef *inputs);
LogoRef PrimPots(LogoRef *inputs);
LogoRef PrimPops(LogoRef *inputs);
LogoRef PrimPrimitiveP(LogoRef *inputs);
LogoRef PrimBury(LogoRef *inputs);
LogoRef PrimUnbury(LogoRef *inputs);
LogoRef PrimErAll(LogoRef *inputs);
LogoRef PrimPoAll(LogoRef *inputs);
LogoRef PrimBuryAll(LogoRef *inputs);
LogoRef PrimUnburyAll(LogoRef *inputs);

// Fills the table rows of procedures and property lists, the evaluator's procedure lookup and the scope hook.
void InstallProcedurePrimitives();
