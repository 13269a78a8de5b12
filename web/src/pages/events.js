import {get, post, query} from '../api.js';
import {clear, el, field, labelled, message, select} from '../dom.js';
import {count, hasRole, showTime} from '../format.js';
import {listFilters} from './filters.js';
import {systemLabel} from './labels.js';

const pageSize = 200;
const longestNote = 500;

// "Επιβεβαιώθηκε 1 συμβάν.", "Επιβεβαιώθηκαν 3 συμβάντα."
export function acknowledgedText(n) {
    if (n === 0) return 'Κανένα συμβάν δεν επιβεβαιώθηκε: ήταν ήδη επιβεβαιωμένα.';
    return `${n === 1 ? 'Επιβεβαιώθηκε' : 'Επιβεβαιώθηκαν'} ${count(n, 'συμβάν', 'συμβάντα')}.`;
}

export function mount(page, {session}) {
    const operator = hasRole(session, 'operator');
    const filters = listFilters();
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

    const headers = ['Σύστημα', 'Α/Α', 'Χρόνος', 'Πηγή', 'Συμβάν', 'Τιμή', 'Πληροφορίες', 'Επιβεβαίωση'];
    const headRow = el('tr', {}, operator ? el('th', {}, selectAll) : null,
        headers.map((h) => el('th', {text: h, class: h === 'Α/Α' || h === 'Χρόνος' ? 'nowrap' : null})));
    page.append(
        el('form', {class: 'filters', noValidate: true, on: {submit: (e) => {
            e.preventDefault();
            if (filters.check()) load(false);
        }}},
        ...filters.fields, field('Συμβάντα', ackSelect),
        el('button', {type: 'submit', text: 'Αναζήτηση'})),
        operator ? el('div', {class: 'actions'}, ack) : null,
        status,
        el('div', {class: 'table-wrap'}, el('table', {class: 'events stack'}, el('thead', {}, headRow), body)),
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
        return labelled(el('tr', {class: e.ack ? 'acked' : 'unacked', attrs: {'data-serial': e.serial, 'data-number': e.number}},
            operator ? el('td', {}, box) : null,
            el('td', {class: 'system-cell'}, systemLabel(e.system, e.serial)),
            el('td', {class: 'num nowrap', text: String(e.number)}),
            el('td', {class: 'time nowrap', text: showTime(e.time)}),
            // In words (db::eventWords): the sensor by number and name, the condition, the value with
            // its unit or a contact's state, a code whose meaning is not known with its label.
            el('td', {class: 'source nowrap', text: e.sourceText}),
            el('td', {class: 'what', text: e.what}),
            el('td', {class: ['value', e.valueText && /\d/.test(e.valueText) && 'num'], text: e.valueText || '—'}),
            el('td', {class: 'info', text: e.infoText || ''}),
            ackCell(e)), operator ? ['', ...headers] : headers);
    }

    // Acknowledged: by whom, when and with what note, where the audit trail tells.
    function ackCell(e) {
        if (!e.ack) return el('td', {class: 'ack-no', text: 'Ανεπιβεβαίωτο'});
        return el('td', {class: 'ack-yes'},
            el('span', {text: 'Επιβεβαιωμένο'}),
            e.ackBy ? el('div', {class: 'ack-by', text: `από ${e.ackBy}, ${showTime(e.ackTime)}`}) : null,
            e.ackNote ? el('div', {class: 'ack-note', text: e.ackNote}) : null);
    }

    async function load(next) {
        const mine = ++generation;
        const params = {
            ...filters.params(),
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

    // The acknowledgement asks for an optional note in a dialog of the page.
    const note = el('textarea', {name: 'note', rows: 4, maxLength: longestNote, attrs: {'aria-label': 'Σημείωση'}});
    const noteCount = el('span', {class: 'hint'});
    const dialogStatus = el('div', {attrs: {'aria-live': 'polite'}});
    const dialogText = el('p');
    const confirmAck = el('button', {type: 'submit', class: 'primary', text: 'Επιβεβαίωση'});
    const dialog = el('dialog', {class: 'ack-dialog', attrs: {'aria-label': 'Επιβεβαίωση συμβάντων'}},
        el('form', {on: {submit: (e) => {
            e.preventDefault();
            send();
        }}},
        el('h2', {text: 'Επιβεβαίωση συμβάντων'}),
        dialogText,
        field('Σημείωση (προαιρετική)', note, 'note-field'),
        noteCount,
        dialogStatus,
        el('div', {class: 'dialog-buttons'},
            confirmAck,
            el('button', {type: 'button', text: 'Άκυρο', on: {click: () => dialog.close()}}))));
    note.addEventListener('input', () => {
        noteCount.textContent = `${[...note.value].length}/${longestNote}`;
    });
    page.append(dialog);

    function acknowledge() {
        const events = selected();
        if (!events.length) return;
        dialogText.textContent = events.length === 1 ? 'Επιβεβαιώνεται 1 συμβάν.' : `Επιβεβαιώνονται ${events.length} συμβάντα.`;
        note.value = '';
        noteCount.textContent = `0/${longestNote}`;
        dialogStatus.replaceChildren();
        confirmAck.disabled = false;
        dialog.showModal();
        note.focus();
    }

    async function send() {
        const events = selected();
        confirmAck.disabled = true;
        ack.disabled = true;
        try {
            // A tab or the like pasted in would be refused: a blank serves as well.
            const text = note.value.replace(/[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/g, ' ');
            const body = text.trim() ? {events, note: text} : {events};
            const answer = await post('/api/events/ack', body);
            dialog.close();
            await load(false);
            status.prepend(message(acknowledgedText(answer.acknowledged), 'ok'));
        } catch (error) {
            clear(dialogStatus, message(error.message, 'error'));
            confirmAck.disabled = false;
            updateAck();
        }
    }

    load(false);
    return () => {
        generation++;
        if (dialog.open) dialog.close();
    };
}
