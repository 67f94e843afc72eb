#pragma once

// The hourglass around blocking work, and back.
void showbusycursor();
void showdefaultcursor();
