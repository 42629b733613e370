// Buttons: frames, regions, icon and name layout, highlighting and mouse tracking.
#include "display/buttons.h"

void DrawButtonMask(HDC dc, const ItemNode *node) {
    Rectangle(dc, node->left, node->top, node->right, node->bottom);
}
