// Turns a message page dark: a dark page colour and light text, images and media kept as they are.
(function () {
    var id = 'veltrane-dark-mode';
    if (document.getElementById(id))
        return;
    var style = document.createElement('style');
    style.id = id;
    style.textContent =
        'html { background-color: #1e1e1e !important; }' +
        'html { filter: invert(90%) hue-rotate(180deg); }' +
        'img, video, picture, svg, [style*="background-image"] { filter: invert(100%) hue-rotate(180deg); }';
    (document.head || document.documentElement).appendChild(style);
})();
