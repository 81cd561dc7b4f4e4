// Turns a message page dark: light text on a dark page, whatever colours the message chose for its
// text and its boxes, and links in a light blue. Pictures (images, videos, canvases, SVG drawings and
// background images) keep their own colours: nothing is inverted or filtered.
(function () {
    var id = 'veltrane-dark-mode';
    if (document.getElementById(id))
        return;
    var page = '#1e1e1e', text = '#e6e6e6', link = '#8ab4f8', line = '#5a5a5a';
    // The page itself and what draws pictures keep out of the rule for boxes and text.
    var kept = ['html', 'body', 'img', 'video', 'picture', 'canvas', 'svg', 'svg *', 'object', 'embed', 'iframe'];
    var style = document.createElement('style');
    style.id = id;
    style.textContent =
        'html, body { background-color: ' + page + ' !important; color: ' + text + ' !important; }' +
        '*:not(' + kept.join('):not(') + ') {' +
        '  background-color: transparent !important; color: ' + text + ' !important;' +
        '  border-color: ' + line + ' !important; text-shadow: none !important;' +
        '  -webkit-text-fill-color: currentColor !important; }' +
        'a[href], a[href] * { color: ' + link + ' !important; }' +
        'html { color-scheme: dark; }';
    (document.head || document.documentElement).appendChild(style);
})();
