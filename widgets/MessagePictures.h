#pragma once
// The pictures of message boxes and notifications, drawn by code at the
// height they are shown rather than scaled from a bitmap: 1424 information
// (a dotted "i"), 1425 error (a cross) and 1426 question (a question mark),
// each in a round badge. Black on a transparent square, as the icon manager's
// glyphs are: the badge takes the kit's text colour and the sign stays light
// on a light ground and turns dark on a dark one.

#include <cstdint>

#include "platform/Graphics.h"

constexpr uint32_t kPictureInformation = 1424, kPictureError = 1425, kPictureQuestion = 1426;

bool IsMessagePicture(uint32_t id);
// Draws the picture into the square (0, 0, size, size); nothing for other ids.
void DrawMessagePicture(gfx::CGraphics& graphics, uint32_t id, float size);
