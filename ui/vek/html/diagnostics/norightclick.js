// Keeps the browser's context menu off the diagnostics pages.
document.oncontextmenu = function () { return false; };
