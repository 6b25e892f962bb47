// A plain GTK 4 window for the GNOME desktop tests: a Wayland client (or an
// X11 one with GDK_BACKEND=x11) that something can be clicked through to.
// It prints one line per event, flushed at once:
//   shown                  the window is mapped
//   active | inactive      it got or lost the keyboard focus
//   pressed <button> <x> <y>   a click, in window coordinates
//   key <name>             a key pressed while it has the focus
//
//   gjs gnome_test_window.js APP_ID [maximized | fullscreen:MONITOR]
//
// fullscreen:1 fills the second of the shell's monitors.
//
// APP_ID is both the title and the Wayland app id (the program name GTK
// reports), so the tests find the window in the shell's window list.
imports.gi.versions.Gtk = '4.0';
imports.gi.versions.Gdk = '4.0';
const { Gdk, GLib, Gtk } = imports.gi;

const [appId, placement] = ARGV;
GLib.set_prgname(appId);
Gtk.init();

const loop = GLib.MainLoop.new(null, false);
const window = new Gtk.Window({ title: appId, default_width: 640, default_height: 480 });
const click = new Gtk.GestureClick({ button: 0 });
click.connect('pressed', (gesture, count, x, y) =>
    print(`pressed ${gesture.get_current_button()} ${Math.round(x)} ${Math.round(y)}`));
window.add_controller(click);
const keys = new Gtk.EventControllerKey();
keys.connect('key-pressed', (controller, keyval) => {
    print(`key ${Gdk.keyval_name(keyval)}`);
    return false;
});
window.add_controller(keys);
window.connect('map', () => print('shown'));
window.connect('notify::is-active', () => print(window.is_active ? 'active' : 'inactive'));
window.connect('close-request', () => {
    loop.quit();
    return false;
});
if (placement === 'maximized')
    window.maximize();
if (placement?.startsWith('fullscreen:')) {
    const monitors = Gdk.Display.get_default().get_monitors();
    window.fullscreen_on_monitor(monitors.get_item(Number(placement.slice('fullscreen:'.length))));
}
window.present();
loop.run();
