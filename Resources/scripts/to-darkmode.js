// Turns a message page dark: light text on a dark page, whatever colours the message chose and
// however firmly it chose them (attributes such as bgcolor and <font color>, style sheets,
// !important rules, inline styles). Each text keeps the hue of its own colour at a lightness that
// reads on the page (at least 4.5:1; black and dark greys become #e6e6e6); links take one light
// blue; boxes lose their backgrounds and lines take one grey; a background picture with text over
// it is dropped. Pictures (images, videos, canvases, SVG drawings, and background pictures with no
// text over them) keep their own colours: nothing is inverted or filtered.
//
// The rules sit in a cascade layer of a style sheet put before every style sheet of the message:
// an important declaration of the first layer outranks every important declaration of the
// message's style sheets, whatever their selectors. Only the message's inline declarations would
// outrank it, so those of the colours are removed from each element; each element's text colour is
// then set inline, computed from the colour the message gave it.
//
// The script runs in the application's own world, whose globals the page cannot reach, and the
// page runs no script: a page already turned is marked by a flag among those globals. Nothing in
// the page's DOM is taken as that mark (an element's id would be seen through window too, but as
// an element, never as the value true).
(function () {
    if (window.veltraneDarkModeApplied === true)
        return;
    window.veltraneDarkModeApplied = true;
    var page = [30, 30, 30], pageCss = '#1e1e1e', link = '#8ab4f8', line = '#767676';
    var readableContrast = 4.5;
    var kept = {IMG: 1, VIDEO: 1, PICTURE: 1, CANVAS: 1, OBJECT: 1, EMBED: 1, IFRAME: 1};
    var authorColours = ['color', 'background-color', 'border-color', 'border-top-color', 'border-right-color',
                         'border-bottom-color', 'border-left-color', 'outline-color', 'text-shadow',
                         'text-decoration-color', '-webkit-text-fill-color', '-webkit-text-stroke-color',
                         'caret-color', 'column-rule-color', 'transition', 'transition-property'];

    function channel(v) {
        v /= 255;
        return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    }
    function luminance(c) {
        return 0.2126 * channel(c[0]) + 0.7152 * channel(c[1]) + 0.0722 * channel(c[2]);
    }
    function contrast(a, b) {
        var x = luminance(a), y = luminance(b);
        return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
    }
    // [r, g, b, alpha] of a computed colour ("rgb(r, g, b)" or "rgba(r, g, b, a)").
    function parse(css) {
        var m = css.match(/[\d.]+/g) || [0, 0, 0];
        return [Number(m[0]), Number(m[1]), Number(m[2]), m.length > 3 ? Number(m[3]) : 1];
    }
    function toHsl(c) {
        var r = c[0] / 255, g = c[1] / 255, b = c[2] / 255;
        var max = Math.max(r, g, b), min = Math.min(r, g, b), l = (max + min) / 2, h = 0, s = 0;
        if (max !== min) {
            var d = max - min;
            s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
            h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
            h /= 6;
        }
        return [h, s, l];
    }
    function fromHsl(h, s, l) {
        function part(p, q, t) {
            t = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
            return t < 1 / 6 ? p + (q - p) * 6 * t : t < 1 / 2 ? q : t < 2 / 3 ? p + (q - p) * (2 / 3 - t) * 6 : p;
        }
        if (s === 0)
            return [l * 255, l * 255, l * 255];
        var q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
        return [part(p, q, h + 1 / 3) * 255, part(p, q, h) * 255, part(p, q, h - 1 / 3) * 255];
    }
    // The colour itself when it reads on the page; else its hue with the lightness mirrored to the
    // light side (at most that of #e6e6e6), raised further until it reads.
    function readable(c) {
        if (contrast(c, page) >= readableContrast)
            return c;
        var hsl = toHsl(c), l = Math.min(Math.max(hsl[2], 1 - hsl[2]), 0.9), out = fromHsl(hsl[0], hsl[1], l);
        while (contrast(out, page) < readableContrast && l < 1) {
            l = Math.min(1, l + 0.01);
            out = fromHsl(hsl[0], hsl[1], l);
        }
        return out;
    }
    function css(c) {
        return 'rgb(' + Math.round(c[0]) + ', ' + Math.round(c[1]) + ', ' + Math.round(c[2]) + ')';
    }
    // Text the message made invisible stays so; any other text reads on the page, opaque. A page
    // uses few colours on many elements: each is worked out once.
    var done = {};
    function colourOf(computed) {
        if (!done.hasOwnProperty(computed)) {
            var c = parse(computed);
            done[computed] = c[3] === 0 ? 'transparent' : css(readable(c));
        }
        return done[computed];
    }
    function isPicture(e) {
        return kept[e.tagName] === 1 || e instanceof SVGElement;
    }
    // Whether any text shows inside `e`: stops at the first text that is not blank, so a page of
    // nested boxes with pictures behind them is not copied out once for each box.
    function hasText(e) {
        var walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
        for (var n = walker.nextNode(); n; n = walker.nextNode())
            if (/\S/.test(n.nodeValue))
                return true;
        return false;
    }

    // First read every element's colours as the message has them, then change them all (reading
    // between the changes would lay the page out again for each element).
    var all = document.getElementsByTagName('*'), seen = [];
    for (var i = 0; i < all.length; ++i) {
        var e = all[i];
        // An element without a style object (a foreign element, in an engine that has no class for
        // it) is passed over: it inherits what its parent gets.
        if (isPicture(e) || !e.style)
            continue;
        var style = getComputedStyle(e);
        seen.push({
            element: e,
            colour: e.closest('a[href]') ? link : colourOf(style.color),
            dropPicture: style.backgroundImage !== 'none' && hasText(e)
        });
    }

    var boxes = '*:not(html):not(body):not(img):not(video):not(picture):not(canvas):not(object):not(embed)' +
                ':not(iframe):not(svg):not(svg *)';
    var parts = '*::before, *::after, *::marker, *::first-letter, *::first-line';
    var sheet = document.createElement('style');
    sheet.textContent =
        '@layer veltrane-dark {' +
        'html, body { background-color: ' + pageCss + ' !important; }' +
        'html { color-scheme: dark !important; }' +
        '*, ' + parts + ' { transition-property: none !important; }' +
        boxes + ', ' + parts + ' {' +
        '  background-color: transparent !important; border-color: ' + line + ' !important;' +
        '  outline-color: ' + line + ' !important; column-rule-color: ' + line + ' !important;' +
        '  text-shadow: none !important; -webkit-text-fill-color: currentColor !important;' +
        '  -webkit-text-stroke-color: currentColor !important; text-decoration-color: currentColor !important;' +
        '  caret-color: currentColor !important; }' +
        parts + ' { color: inherit !important; }' +
        '}';
    document.documentElement.insertBefore(sheet, document.documentElement.firstChild);

    for (var j = 0; j < seen.length; ++j) {
        var s = seen[j].element.style;
        for (var k = 0; k < authorColours.length; ++k)
            s.removeProperty(authorColours[k]);
        s.setProperty('color', seen[j].colour, 'important');
        if (seen[j].dropPicture)
            s.setProperty('background-image', 'none', 'important');
    }
})();
