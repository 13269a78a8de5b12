// Every text that comes from the database reaches the page through textContent: a system or sensor
// named like markup shows as typed, and the station's Content-Security-Policy forbids inline code and
// styles anyway.

// el('tr', {class: 'x', on: {click: f}, attrs: {colspan: 2}}, 'text', child, ...)
export function el(tag, props = {}, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props)) {
        if (value === undefined || value === null || value === false) continue;
        if (key === 'class') node.className = Array.isArray(value) ? value.filter(Boolean).join(' ') : value;
        else if (key === 'text') node.textContent = String(value);
        else if (key === 'on') for (const [name, fn] of Object.entries(value)) node.addEventListener(name, fn);
        else if (key === 'attrs') for (const [name, v] of Object.entries(value)) node.setAttribute(name, String(v));
        else node[key] = value;
    }
    append(node, children);
    return node;
}

function append(node, children) {
    for (const child of children.flat()) {
        if (child === undefined || child === null || child === false) continue;
        node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
}

export function clear(node, ...children) {
    node.replaceChildren();
    append(node, children);
    return node;
}

// A labelled form field: <label><span>caption</span>control</label>.
export function field(caption, control, extraClass) {
    return el('label', {class: ['field', extraClass]}, el('span', {class: 'caption', text: caption}), control);
}

export function select(options, value, props = {}) {
    const node = el('select', props);
    for (const [v, caption] of options) node.append(el('option', {value: String(v), text: caption}));
    if (value !== undefined) node.value = String(value);
    return node;
}

// headers: texts, or [text, class] for a column that needs a class of its own.
export function table(headers, rows, props = {}) {
    return el('div', {class: 'table-wrap'},
        el('table', props,
            el('thead', {}, el('tr', {}, headers.map((h) => (Array.isArray(h) ? el('th', {text: h[0], class: h[1]}) : el('th', {text: h}))))),
            el('tbody', {}, rows)));
}

// Names each cell of a row after its column, for a phone that shows a row's cells one under the other
// (table.stack); an empty name leaves the cell unnamed.
export function labelled(row, labels) {
    [...row.children].forEach((cell, i) => {
        if (labels[i]) cell.dataset.label = labels[i];
    });
    return row;
}

export function message(text, kind = 'info') {
    return el('p', {class: ['message', `message-${kind}`], text, attrs: {role: kind === 'error' ? 'alert' : 'status'}});
}
