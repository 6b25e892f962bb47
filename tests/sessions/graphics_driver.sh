# The graphics driver in a process: Mesa's EGL and GLX vendor libraries, its
# DRI driver (in Debian 13's Mesa all drivers live in one libgallium), LLVM
# (which the software driver pulls in), GBM and the GL dispatch table. The
# toolkit links the vendor-neutral libEGL.so.1 and libGLX.so.0 itself; those
# are small and load no driver on their own.
GRAPHICS_DRIVER_PATTERN='/(libEGL_[^/]*|libGLX_[^/]*|libgallium[^/]*|libLLVM[^/]*|libgbm[^/]*|libglapi[^/]*|dri/[^/]*\.so)$'

# The driver's files the process maps, one a line; nothing when it maps none.
graphics_driver_mappings() {
    awk '{ print $6 }' "/proc/$1/maps" | grep -E "$GRAPHICS_DRIVER_PATTERN" | sort -u || true
}

# Fails the test unless Mesa's EGL vendor and software driver are installed:
# without them every check for their absence would pass for nothing.
require_mesa() {
    ls /usr/lib/*/libEGL_mesa.so.0 /usr/lib/*/dri/swrast_dri.so >/dev/null 2>&1 ||
        fail "Mesa's EGL and DRI drivers are not installed (scripts/setup installs them)"
}
