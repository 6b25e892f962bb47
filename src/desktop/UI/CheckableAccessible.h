#pragma once

namespace leafshade {

// Has screen readers and magnifiers meet the panel's own check controls (the
// switches, the texture swatches) as what they are: a check box or a radio
// button with its name and state, whose box is the whole control as drawn.
// The toolkit's own description would place it where a plain check box's
// indicator and text would be. Installed once; later calls do nothing.
void installCheckableAccessibility();

} // namespace leafshade
