// A script of the page's own origin, which the page's policy admits: a
// message that names it must still not run it.
window.parent.ran = "probe";
