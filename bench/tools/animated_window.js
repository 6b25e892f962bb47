// A GTK 4 window that draws a new frame at every tick of the compositor's
// clock (a square sweeping across it), so the compositor has damage to
// composite under the overlay in every frame. Prints "shown" once mapped,
// then "ticks N" every second: the frames the compositor let it draw (its
// frame callbacks), in total so far.
//   gjs animated_window.js APP_ID
imports.gi.versions.Gtk = '4.0';
const {GLib, Gtk} = imports.gi;

const [appId] = ARGV;
GLib.set_prgname(appId);
Gtk.init();
const loop = GLib.MainLoop.new(null, false);
const window = new Gtk.Window({title: appId, default_width: 800, default_height: 600});
const area = new Gtk.DrawingArea();
area.set_draw_func((widget, cr, width, height) => {
    const t = GLib.get_monotonic_time() / 1e6;
    cr.setSourceRGB(0.9, 0.9, 0.9);
    cr.paint();
    cr.setSourceRGB(0.2, 0.3, 0.8);
    cr.rectangle((t * 400) % width, height / 3, 120, 120);
    cr.fill();
});
let ticks = 0;
area.add_tick_callback(() => {
    ticks++;
    area.queue_draw();
    return GLib.SOURCE_CONTINUE;
});
window.set_child(area);
window.connect('map', () => print('shown'));
window.connect('close-request', () => {
    loop.quit();
    return false;
});
window.present();
GLib.timeout_add_seconds(GLib.PRIORITY_DEFAULT, 1, () => {
    print(`ticks ${ticks}`);
    return GLib.SOURCE_CONTINUE;
});
loop.run();
