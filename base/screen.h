// The size of the picture: the window the demo asks for and every render target.
#pragma once

#define SCREEN_WIDTH 1920
#define SCREEN_HEIGHT 1080
