import {get} from '../api.js';
import {clear, el, labelled, message, table} from '../dom.js';
import {count, sensorName, showTime} from '../format.js';
import {subscribe} from '../live.js';
import {systemLabel} from './labels.js';

// A pending event carries either its time or, while the logger's clock had not been read, how many
// seconds before the reading it happened.
function when(event) {
    if (event.time) return showTime(event.time);
    if (event.before !== null && event.before !== undefined) return `${count(event.before, 'δευτερόλεπτο', 'δευτερόλεπτα')} πριν από την ανάγνωση`;
    return '—';
}


function render(body, data) {
    // The texts are the station's (db/RowTexts.h): a sensor's fault names the sensor, a value
    // carries its unit or a contact's state in words.
    const sections = [
        ['Ενεργές βλάβες', 'faults', data.faults, ['Σύστημα', 'Βλάβη'], (f) => [systemLabel(f.system, f.serial), f.text]],
        ['Εκκρεμή συμβάντα αισθητήρων', 'sensor-events', data.sensorEvents, ['Σύστημα', 'Αισθητήρας', 'Συμβάν', 'Τιμή', 'Χρόνος'],
            (e) => [systemLabel(e.system, e.serial), sensorName({number: e.sensor, name: e.sensorName}), e.text, e.valueText ?? '—', when(e)]],
        ['Εκκρεμή συμβάντα τροφοδοσίας', 'power-events', data.powerEvents, ['Σύστημα', 'Συμβάν', 'Χρόνος'],
            (e) => [systemLabel(e.system, e.serial), e.text, when(e)]],
    ];
    clear(body, sections.map(([title, name, rows, headers, cells]) => el('section', {class: 'block', attrs: {'data-list': name}},
        el('h2', {text: title}),
        rows.length ? table(headers, rows.map((r) => labelled(el('tr', {attrs: {'data-serial': r.serial}},
            cells(r).map((c, i) => el('td', {class: headers[i] === 'Χρόνος' ? 'time' : null}, c))), headers)), {class: 'stack'})
                    : el('p', {class: 'empty', text: 'Κανένα.'}))));
}

export function mount(page) {
    const body = el('div', {class: 'faults'}, message('Φόρτωση…'));
    page.append(body);
    let busy = false;
    let again = false;
    async function load() {
        if (busy) {
            again = true;
            return;
        }
        busy = true;
        try {
            render(body, await get('/api/faults'));
        } catch (error) {
            clear(body, message(error.message, 'error'));
        } finally {
            busy = false;
            if (again) {
                again = false;
                load();
            }
        }
    }
    // Faults and pending events change when the scan writes the live tables, which also changes
    // the overview: its stream says when to read them again.
    return subscribe('overview', load);
}
