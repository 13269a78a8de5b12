/*
 * Maps a link state to the online cell's text and colour: only Online is plain; Offline, and any
 * value the switch does not cover, get the red "no" text.
 */
#include "app/window/SystemsGrid.h"

#include "app/Texts.h"

namespace app {

OnlineCell onlineCell(scan::LinkState state) {
    switch (state) {
    case scan::LinkState::Online:
        return {text::OnlineYes, false};
    case scan::LinkState::Programming:
        return {text::OnlineProgramming, true};
    case scan::LinkState::Offline:
        break;
    }
    return {text::OnlineNo, true};
}

} // namespace app
