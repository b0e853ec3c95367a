// The hosting game's side of the SDK, played from the console: a game calls
// the facade to take a payment, report the player's role, log the player out
// and float the helper; the portal page only logs in. The command "game"
// makes those calls as a game would and says what the game heard back.
//
//   game pay MONEY [PRODUCT]   open the payment centre for one item (none
//                              while one is open: the person pays there)
//   game role                  report the player's role
//   game logout                log the player out
//   game helper                float the helper over the screen
#pragma once

#include <functional>
#include <string>

// Registers the command "game" with the console. `say` tells the person what
// the game's callbacks heard (one line each).
void installGameCommands(std::function<void(const std::string& line)> say);
