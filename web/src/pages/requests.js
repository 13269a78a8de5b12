import {get, post} from '../api.js';
import {clear, el, field, message, select} from '../dom.js';
import {browserNow, sensorName, showTime, systemName, timeOf} from '../format.js';

// What a logger's reply means, when the station's answer carries no text of its own.
const replyText = {
    1: 'Εκτελέστηκε.',
    2: 'Ο καταγραφέας αρνήθηκε την εντολή (λάθος κωδικός πρόσβασης ή μη επιτρεπτή εντολή).',
    3: 'Το σύστημα δεν είναι προσβάσιμο.',
    4: 'Το σύστημα είναι απασχολημένο (προγραμματίζεται από το πληκτρολόγιό του).',
    5: 'Απρόσμενη απάντηση από τον καταγραφέα.',
    6: 'Μη αναγνωρισμένη εντολή.',
};
const pollMs = 1000;
const followMs = 5 * 60 * 1000;

function describe(request, systems) {
    const system = systems.find((s) => s.serial === request.serial);
    const name = `${systemName(system)} (${request.serial})`;
    if (request.type === 1)
        return `${name}: κατάσταση συναγερμού συστήματος ${request.state}${request.state === 0 ? ' (χωρίς συναγερμό)' : ''}`;
    if (request.type === 2) return `${name}: ρελέ B ${request.on ? 'ενεργό' : 'ανενεργό'}`;
    const sensor = system?.sensors.find((s) => s.number === request.sensor);
    return `${name}: συναγερμός ${sensor ? sensorName(sensor) : `αισθητήρα ${request.sensor}`} ${request.on ? 'ενεργός' : 'ανενεργός'}`;
}

export function mount(page) {
    let systems = [];
    let alive = true;
    const timers = new Set();
    const systemSelect = el('select', {name: 'system', required: true});
    const typeSelect = select([[1, 'Κατάσταση συναγερμού συστήματος'], [2, 'Ρελέ B'], [3, 'Συναγερμός αισθητήρα']], 1, {name: 'type'});
    // The logger's system alarm condition, as the overview shows it: 0 is no alarm; 1 to 9 are the
    // logger's own alarm states, whose meaning its set-up gives.
    const stateSelect = select([...Array(10).keys()].map((d) => [d, d === 0 ? '0 — χωρίς συναγερμό' : `${d} — συναγερμός, κατάσταση ${d}`]),
        0, {name: 'state', attrs: {'aria-describedby': 'state-hint'}});
    const onSelect = select([[1, 'Ενεργοποίηση'], [0, 'Απενεργοποίηση']], 1, {name: 'on'});
    const sensorSelect = el('select', {name: 'sensor'});
    // The access code goes to the station once, with its request, and is never kept by the page.
    const code = el('input', {type: 'password', name: 'code', inputMode: 'numeric', autocomplete: 'off', required: true,
        attrs: {pattern: '[0-9]{4,8}', minlength: 4, maxlength: 8, title: '4 έως 8 ψηφία'}});
    const stateField = field('Κατάσταση συναγερμού συστήματος (0–9)', stateSelect);
    const stateHint = el('p', {class: 'hint form-note', id: 'state-hint',
        text: 'Η κατάσταση συναγερμού του συστήματος, όπως τη δείχνει η επισκόπηση. 0: χωρίς συναγερμό. '
            + '1 έως 9: οι καταστάσεις συναγερμού του ίδιου του καταγραφέα, όπως τις ορίζουν οι ρυθμίσεις του.'});
    const onField = field('Ενέργεια', onSelect);
    const sensorField = field('Αισθητήρας', sensorSelect);
    const send = el('button', {type: 'submit', class: 'primary', text: 'Αποστολή'});
    const formStatus = el('div', {class: 'form-status', attrs: {'aria-live': 'polite'}});
    const list = el('ol', {class: 'request-list', attrs: {'aria-live': 'polite'}});

    function fitFields() {
        const type = Number(typeSelect.value);
        stateField.hidden = type !== 1;
        stateHint.hidden = type !== 1;
        onField.hidden = type === 1;
        sensorField.hidden = type !== 3;
        const system = systems.find((s) => s.serial === systemSelect.value);
        clear(sensorSelect, (system?.sensors ?? []).map((s) => el('option', {value: String(s.number), text: sensorName(s)})));
    }
    typeSelect.addEventListener('change', fitFields);
    systemSelect.addEventListener('change', fitFields);

    const form = el('form', {class: 'request-form', autocomplete: 'off', on: {submit: async (event) => {
        event.preventDefault();
        const type = Number(typeSelect.value);
        const request = {serial: systemSelect.value, type, code: code.value};
        code.value = '';
        if (type === 1) request.state = Number(stateSelect.value);
        else request.on = onSelect.value === '1';
        if (type === 3) request.sensor = Number(sensorSelect.value);
        const shown = {...request};
        delete shown.code;
        send.disabled = true;
        clear(formStatus);
        try {
            const {id} = await post('/api/requests', request);
            follow(id, shown);
        } catch (error) {
            clear(formStatus, message(error.message, 'error'));
        } finally {
            request.code = '';
            send.disabled = false;
        }
    }}},
    field('Σύστημα', systemSelect), field('Εντολή', typeSelect), stateField, stateHint, onField, sensorField,
    field('Κωδικός πρόσβασης συστήματος', code), send, formStatus);

    function follow(id, request) {
        const state = el('span', {class: 'request-state state-pending', text: 'Σε αναμονή απάντησης…'});
        list.prepend(el('li', {class: 'request', attrs: {'data-id': id}},
            el('span', {class: 'request-time', text: showTime(timeOf(browserNow()))}),
            el('span', {class: 'request-what', text: describe(request, systems)}), state));
        const started = Date.now();
        const poll = async () => {
            if (!alive) return;
            let answer = null;
            try {
                answer = await get(`/api/requests/${encodeURIComponent(id)}`);
            } catch (error) {
                state.textContent = error.message;
                state.className = 'request-state state-error';
                return;
            }
            if (answer.state === 'answered') {
                state.textContent = answer.text || replyText[answer.reply] || `Απάντηση ${answer.reply}`;
                state.className = `request-state ${answer.reply === 1 ? 'state-done' : 'state-refused'}`;
                return;
            }
            if (answer.state === 'unanswered') {
                state.textContent = 'Καμία απάντηση εντός 30 s.';
                state.className = 'request-state state-unanswered';
            }
            // An unanswered request may still be carried out later: keep watching it for a while.
            if (Date.now() - started < followMs) {
                const timer = setTimeout(() => {
                    timers.delete(timer);
                    poll();
                }, pollMs);
                timers.add(timer);
            }
        };
        poll();
    }

    page.append(form, el('h2', {text: 'Εντολές αυτής της συνεδρίας'}), list);
    get('/api/overview').then((overview) => {
        systems = overview.systems ?? [];
        clear(systemSelect, systems.map((s) => el('option', {value: s.serial, text: `${systemName(s)} (${s.serial})`})));
        fitFields();
    }, (error) => clear(formStatus, message(error.message, 'error')));
    fitFields();
    return () => {
        alive = false;
        for (const timer of timers) clearTimeout(timer);
    };
}
