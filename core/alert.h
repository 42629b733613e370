// The alert box: messages to the user built from coded resource strings.
#pragma once

// Shows text in the program's error box: caption string 4132 "Quillion Error" and the stop icon.
void ShowErrorBox(const char *text);
