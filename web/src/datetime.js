// Date and time fields of our own: a browser's <input type="datetime-local"> writes dates in the
// order and the 12- or 24-hour clock of the browser's language, and Greek readers expect
// DD/MM/YYYY and 24 hours whatever the browser speaks. The field takes "ΗΗ/ΜΜ/ΕΕΕΕ ΩΩ:ΛΛ" (seconds
// optional), places the separators while the digits are typed, and says in Greek what is wrong.
import {el} from './dom.js';
import {timeOf} from './format.js';

export const dateTimePattern = 'ΗΗ/ΜΜ/ΕΕΕΕ ΩΩ:ΛΛ';
const shape = /^(\d{2})\/(\d{2})\/(\d{4}) (\d{2}):(\d{2})(?::(\d{2}))?$/;

// Seconds (wall-clock time read as UTC) as the field shows them; the seconds only when there are any.
export function fieldText(seconds) {
    if (!Number.isFinite(seconds)) return '';
    const [date, time] = timeOf(seconds).split('T');
    const [y, m, d] = date.split('-');
    return `${d}/${m}/${y} ${time.endsWith(':00') ? time.slice(0, 5) : time}`;
}

// The field's text as seconds; {error} in Greek when it is not a date and time that exists.
export function readFieldText(text) {
    const m = shape.exec(text.trim());
    if (!m) return {error: `Γράψτε ημερομηνία και ώρα με τη μορφή ${dateTimePattern}, π.χ. 14/12/2026 08:30.`};
    const [d, mo, y, h, mi, s] = [m[1], m[2], m[3], m[4], m[5], m[6] ?? '00'].map(Number);
    const seconds = Date.UTC(y, mo - 1, d, h, mi, s) / 1000;
    if (h > 23 || mi > 59 || s > 59) return {error: `Η ώρα ${m[4]}:${m[5]} δεν υπάρχει: οι ώρες είναι 00 έως 23 και τα λεπτά 00 έως 59.`};
    // Date.UTC carries 31/02 over into March: a date that does not come back is not one.
    const back = new Date(seconds * 1000);
    if (y < 1970 || back.getUTCDate() !== d || back.getUTCMonth() !== mo - 1)
        return {error: `Η ημερομηνία ${m[1]}/${m[2]}/${m[3]} δεν υπάρχει.`};
    return {seconds};
}

// The separators placed as the digits come: "1412202608" → "14/12/2026 08". Only while the caret is
// at the end, so that a correction in the middle is left as typed.
export function masked(text) {
    const digits = text.replace(/\D/g, '').slice(0, 14);
    const parts = [[0, 2, ''], [2, 4, '/'], [4, 8, '/'], [8, 10, ' '], [10, 12, ':'], [12, 14, ':']];
    let out = '';
    for (const [from, to, before] of parts) {
        if (digits.length <= from) break;
        out += before + digits.slice(from, to);
    }
    return out;
}

// A labelled field: {label, input, seconds(), set(seconds), check()}. check() shows the message
// under the field and answers whether the field may be used; an empty field is NaN and good
// unless required.
export function dateTimeField(caption, {name, required = false} = {}) {
    const input = el('input', {type: 'text', name, inputMode: 'numeric', autocomplete: 'off', required,
        placeholder: dateTimePattern, maxLength: 19,
        attrs: {spellcheck: 'false', pattern: '\\d{2}/\\d{2}/\\d{4} \\d{2}:\\d{2}(:\\d{2})?', title: `Ημερομηνία και ώρα: ${dateTimePattern}`,
            'aria-describedby': `${name}-error`}});
    const error = el('span', {class: 'field-error', id: `${name}-error`, attrs: {'aria-live': 'polite'}});
    const label = el('label', {class: 'field datetime'}, el('span', {class: 'caption', text: caption}), input, error);
    let shown = false;

    const read = () => (input.value.trim() ? readFieldText(input.value) : required
        ? {error: `Γράψτε ημερομηνία και ώρα (${dateTimePattern}).`} : {seconds: NaN});
    const show = (message) => {
        input.setCustomValidity(message);
        error.textContent = message;
        input.classList.toggle('invalid', !!message);
    };
    input.addEventListener('input', (event) => {
        const atEnd = input.selectionStart === input.value.length;
        if (atEnd && event.inputType?.startsWith('insert')) input.value = masked(input.value);
        // A message already shown follows the typing; none is shown before the field is left.
        const {error: fault} = read();
        input.setCustomValidity(fault ?? '');
        if (shown) show(fault ?? '');
    });
    input.addEventListener('blur', () => {
        shown = true;
        show(read().error ?? '');
    });

    return {
        label,
        input,
        seconds: () => read().seconds ?? NaN,
        set(seconds) {
            input.value = fieldText(seconds);
            shown = false;
            show('');
        },
        // A message of the form's own (a period that ends before it starts).
        fail(message) {
            shown = true;
            show(message);
            input.focus();
        },
        check() {
            shown = true;
            const {error: fault} = read();
            show(fault ?? '');
            return !fault;
        },
    };
}

// Checks the fields of a form, showing each one's message; focuses the first that is wrong.
export function checkFields(...fields) {
    const wrong = fields.filter((f) => !f.check());
    wrong[0]?.input.focus();
    return wrong.length === 0;
}

// Both fields good and, when both are filled, the start before the end.
export function checkPeriod(from, to) {
    if (!checkFields(from, to)) return false;
    if (from.seconds() >= to.seconds()) {
        to.fail('Το τέλος της περιόδου πρέπει να είναι μετά την αρχή της.');
        return false;
    }
    return true;
}
