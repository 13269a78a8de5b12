import {get, post, query} from '../api.js';
import {clear, el, field, message, select} from '../dom.js';
import {hasRole, secondsOf, showTime, showValue, systemName, timeOf} from '../format.js';

const pageSize = 200;

function source(e) {
    if (e.source >= 1 && e.source <= 20) return `Αισθητήρας ${e.source}`;
    if (e.source === 21) return 'Σύστημα';
    return `Πηγή ${e.source}`;
}

export function mount(page, {session}) {
    const operator = hasRole(session, 'operator');
    const systemSelect = el('select', {name: 'system'}, el('option', {value: '', text: 'Όλα τα συστήματα'}));
    const fromInput = el('input', {type: 'datetime-local', name: 'from', step: 1});
    const toInput = el('input', {type: 'datetime-local', name: 'to', step: 1});
    const ackSelect = select([['0', 'Μη επιβεβαιωμένα'], ['1', 'Επιβεβαιωμένα'], ['all', 'Όλα']], '0', {name: 'ack'});
    const status = el('div', {class: 'events-status', attrs: {'aria-live': 'polite'}});
    const body = el('tbody');
    const more = el('button', {type: 'button', text: 'Παλαιότερα', hidden: true, on: {click: () => load(true)}});
    const selectAll = el('input', {type: 'checkbox', attrs: {'aria-label': 'Επιλογή όλων'}, on: {change: () => {
        for (const box of body.querySelectorAll('input[type=checkbox]:not(:disabled)')) box.checked = selectAll.checked;
        updateAck();
    }}});
    const ack = el('button', {type: 'button', class: 'primary', text: 'Επιβεβαίωση επιλεγμένων', disabled: true,
        on: {click: acknowledge}});
    let last = null;
    let generation = 0;

    const headers = ['Σύστημα', 'Α/Α', 'Πηγή', 'Χρόνος', 'Τιμή', 'Κατάσταση', 'Συμβάν', 'Επιβεβαίωση'];
    const headRow = el('tr', {}, operator ? el('th', {}, selectAll) : null, headers.map((h) => el('th', {text: h})));
    page.append(
        el('form', {class: 'filters', on: {submit: (e) => {
            e.preventDefault();
            load(false);
        }}},
        field('Σύστημα', systemSelect), field('Από', fromInput), field('Έως', toInput), field('Συμβάντα', ackSelect),
        el('button', {type: 'submit', text: 'Αναζήτηση'})),
        operator ? el('div', {class: 'actions'}, ack) : null,
        status,
        el('div', {class: 'table-wrap'}, el('table', {class: 'events'}, el('thead', {}, headRow), body)),
        more);

    function selected() {
        return [...body.querySelectorAll('input[type=checkbox]:checked')].map((box) => ({serial: box.dataset.serial, number: Number(box.dataset.number)}));
    }
    function updateAck() {
        ack.disabled = selected().length === 0;
    }

    function row(e) {
        const box = operator ? el('input', {type: 'checkbox', disabled: !!e.ack, attrs: {'aria-label': `Επιλογή συμβάντος ${e.number}`},
            on: {change: updateAck}}) : null;
        if (box) {
            box.dataset.serial = e.serial;
            box.dataset.number = String(e.number);
        }
        return el('tr', {class: e.ack ? 'acked' : 'unacked', attrs: {'data-serial': e.serial, 'data-number': e.number}},
            operator ? el('td', {}, box) : null,
            el('td', {text: e.system ? `${e.system} (${e.serial})` : e.serial}),
            el('td', {class: 'num', text: String(e.number)}),
            el('td', {text: source(e)}),
            el('td', {text: showTime(e.time)}),
            el('td', {class: 'num', text: showValue(e.value)}),
            el('td', {text: e.condition ?? '—'}),
            el('td', {text: e.text || e.info || ''}),
            el('td', {class: e.ack ? 'ack-yes' : 'ack-no', text: e.ack ? 'Επιβεβαιωμένο' : 'Ανεπιβεβαίωτο'}));
    }

    async function load(next) {
        const mine = ++generation;
        const params = {
            serial: systemSelect.value,
            from: fromInput.value ? timeOf(secondsOf(fromInput.value)) : '',
            to: toInput.value ? timeOf(secondsOf(toInput.value)) : '',
            ack: ackSelect.value,
            limit: pageSize,
            before: next && last ? last.number : '',
        };
        clear(status, message('Φόρτωση…'));
        try {
            const answer = await get(`/api/events${query(params)}`);
            if (mine !== generation) return;
            if (!next) {
                body.replaceChildren();
                selectAll.checked = false;
            }
            body.append(...answer.events.map(row));
            last = answer.events.at(-1) ?? last;
            more.hidden = !answer.more;
            clear(status, body.children.length ? null : message('Κανένα συμβάν.'));
            updateAck();
        } catch (error) {
            if (mine === generation) clear(status, message(error.message, 'error'));
        }
    }

    async function acknowledge() {
        const events = selected();
        if (!events.length) return;
        ack.disabled = true;
        try {
            const answer = await post('/api/events/ack', {events});
            await load(false);
            status.prepend(message(`Επιβεβαιώθηκαν ${answer.acknowledged} συμβάντα.`, 'ok'));
        } catch (error) {
            clear(status, message(error.message, 'error'));
            updateAck();
        }
    }

    get('/api/overview').then((overview) => {
        for (const s of overview.systems ?? []) systemSelect.append(el('option', {value: s.serial, text: `${systemName(s)} (${s.serial})`}));
    }, () => {});
    load(false);
    return () => {
        generation++;
    };
}
