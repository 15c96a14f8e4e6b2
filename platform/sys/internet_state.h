// Whether the machine has a network connection at all (WinINet's connected-state query): some
// interface other than loopback carries an IPv4 address.
#pragma once

bool InternetGetConnectedState();
