import uPlot from 'uplot';

import {get, query} from '../api.js';
import {clear, el, field, message} from '../dom.js';
import {browserNow, inputValue, secondsOf, sensorName, showTime, systemName, timeOf} from '../format.js';

const palette = ['#1f6fb2', '#c0392b', '#2e8b57', '#8e44ad', '#d35400', '#16a085', '#7f8c8d', '#b7950b'];
const quick = [['24 ώρες', 86400], ['7 ημέρες', 7 * 86400], ['30 ημέρες', 30 * 86400]];

// The limits of each plotted sensor, drawn across the plot as dashed lines in the sensor's colour.
function limitLines(limits) {
    return (u) => {
        const {ctx, bbox} = u;
        ctx.save();
        ctx.lineWidth = 1.5 * devicePixelRatio;
        ctx.setLineDash([6 * devicePixelRatio, 4 * devicePixelRatio]);
        for (const {value, colour} of limits) {
            const y = Math.round(u.valToPos(value, 'y', true));
            if (y < bbox.top || y > bbox.top + bbox.height) continue;
            ctx.strokeStyle = colour;
            ctx.beginPath();
            ctx.moveTo(bbox.left, y);
            ctx.lineTo(bbox.left + bbox.width, y);
            ctx.stroke();
        }
        ctx.restore();
    };
}

// uPlot's axis and legend texts, in the day/month order and 24-hour clock of Greek readers.
const greekDates = {
    MMMM: ['Ιανουάριος', 'Φεβρουάριος', 'Μάρτιος', 'Απρίλιος', 'Μάιος', 'Ιούνιος', 'Ιούλιος', 'Αύγουστος', 'Σεπτέμβριος',
        'Οκτώβριος', 'Νοέμβριος', 'Δεκέμβριος'],
    MMM: ['Ιαν', 'Φεβ', 'Μαρ', 'Απρ', 'Μαΐ', 'Ιουν', 'Ιουλ', 'Αυγ', 'Σεπ', 'Οκτ', 'Νοε', 'Δεκ'],
    WWWW: ['Κυριακή', 'Δευτέρα', 'Τρίτη', 'Τετάρτη', 'Πέμπτη', 'Παρασκευή', 'Σάββατο'],
    WWW: ['Κυρ', 'Δευ', 'Τρί', 'Τετ', 'Πέμ', 'Παρ', 'Σάβ'],
};
function greekFormat(template) {
    const greek = template
        .replace('{h}{aa}', '{HH}:{mm}')
        .replaceAll('{h}', '{HH}')
        .replaceAll('{aa}', '')
        .replace('{M}/{D}/{YY}', '{DD}/{MM}/{YY}')
        .replace('{M}/{D}', '{DD}/{MM}');
    return uPlot.fmtDate(greek, greekDates);
}

// Several sensors on one time axis: their own times merged, a gap where a sensor has no point.
function aligned(series) {
    if (series.length === 1) return [series[0].t, series[0].v];
    return uPlot.join(series.map((s) => [s.t, s.v]));
}

export function mount(page, {params}) {
    const state = {systems: [], serial: params.get('serial') || '', sensors: new Set(), from: NaN, to: NaN, now: browserNow()};
    const systemSelect = el('select', {name: 'system'});
    const sensorBox = el('fieldset', {class: 'sensor-choice'}, el('legend', {text: 'Αισθητήρες'}));
    const fromInput = el('input', {type: 'datetime-local', name: 'from', step: 1});
    const toInput = el('input', {type: 'datetime-local', name: 'to', step: 1});
    const csv = el('a', {class: 'button csv', text: 'CSV', attrs: {download: ''}});
    const pdf = el('a', {class: 'button pdf', text: 'Αναφορά PDF', attrs: {download: '',
        title: 'Αναφορά περιόδου του συστήματος: όρια, ελάχιστο, μέγιστο, μέσος όρος, εκτός ορίων, συμβάντα, επιβεβαιώσεις, αλλαγές ρυθμίσεων'}});
    const status = el('div', {class: 'plot-status', attrs: {'aria-live': 'polite'}});
    const plotArea = el('div', {class: 'plot'});
    let plot = null;
    let generation = 0;

    const setPeriod = (from, to) => {
        state.from = Math.floor(from);
        state.to = Math.ceil(to);
        fromInput.value = inputValue(state.from);
        toInput.value = inputValue(state.to);
    };
    const shift = (fraction) => {
        const span = state.to - state.from;
        setPeriod(state.from + span * fraction, state.to + span * fraction);
        load();
    };
    const zoomOut = () => {
        const span = state.to - state.from;
        setPeriod(state.from - span / 2, state.to + span / 2);
        load();
    };

    const controls = el('form', {class: 'history-controls', on: {submit: (e) => {
        e.preventDefault();
        setPeriod(secondsOf(fromInput.value), secondsOf(toInput.value));
        load();
    }}},
    field('Σύστημα', systemSelect),
    sensorBox,
    el('div', {class: 'period'},
        el('div', {class: 'quick'}, quick.map(([caption, seconds]) => el('button', {type: 'button', text: caption,
            on: {click: () => {
                setPeriod(state.now - seconds, state.now);
                load();
            }}}))),
        field('Από', fromInput),
        field('Έως', toInput),
        el('button', {type: 'submit', text: 'Εμφάνιση'})),
    el('div', {class: 'pan'},
        el('button', {type: 'button', text: '◀ Νωρίτερα', on: {click: () => shift(-0.5)}}),
        el('button', {type: 'button', text: 'Σμίκρυνση', on: {click: zoomOut}}),
        el('button', {type: 'button', text: 'Αργότερα ▶', on: {click: () => shift(0.5)}}),
        csv, pdf));
    page.append(controls, el('p', {class: 'hint', text: 'Σύρετε πάνω στο διάγραμμα για μεγέθυνση μιας περιόδου.'}), status, plotArea);

    function showSensors() {
        const system = state.systems.find((s) => s.serial === state.serial);
        clear(sensorBox, el('legend', {text: 'Αισθητήρες'}));
        if (!system) return;
        if (![...state.sensors].some((n) => system.sensors.some((s) => s.number === n)))
            state.sensors = new Set(system.sensors.slice(0, 1).map((s) => s.number));
        for (const s of system.sensors) {
            const box = el('input', {type: 'checkbox', value: String(s.number), checked: state.sensors.has(s.number),
                on: {change: () => {
                    if (box.checked) state.sensors.add(s.number);
                    else state.sensors.delete(s.number);
                    load();
                }}});
            sensorBox.append(el('label', {class: 'check'}, box, el('span', {text: sensorName(s)})));
        }
    }

    function plotWidth() {
        return Math.max(100, Math.min(4000, Math.floor(plotArea.clientWidth || 800)));
    }

    function draw(answer) {
        plot?.destroy();
        plot = null;
        if (!answer.series.length || answer.series.every((s) => !s.t.length)) {
            clear(plotArea, message('Καμία καταγραφή στην περίοδο.'));
            return;
        }
        clear(plotArea);
        const limits = [];
        const series = [{label: 'Χρόνος'}];
        answer.series.forEach((s, i) => {
            const colour = palette[i % palette.length];
            series.push({label: s.name ? `${s.sensor}. ${s.name}` : `Αισθητήρας ${s.sensor}`, stroke: colour, width: 1.5,
                spanGaps: true, points: {show: false}});
            if (s.minUsed) limits.push({value: s.min, colour});
            if (s.maxUsed) limits.push({value: s.max, colour});
        });
        const width = plotWidth();
        const height = Math.max(240, Math.min(480, Math.round(width * 0.5)));
        plot = new uPlot({
            width, height, series,
            tzDate: (ts) => uPlot.tzDate(new Date(ts * 1e3), 'Etc/UTC'),
            fmtDate: greekFormat,
            scales: {
                x: {time: true, range: () => [state.from, state.to]},
                y: {range: (u, min, max) => {
                    // The limits stay in sight even when every value is well within them.
                    for (const l of limits) {
                        min = Math.min(min, l.value);
                        max = Math.max(max, l.value);
                    }
                    const pad = (max - min) * 0.05 || 1;
                    return [min - pad, max + pad];
                }},
            },
            cursor: {drag: {x: true, y: false, setScale: false}},
            hooks: {
                draw: [limitLines(limits)],
                setSelect: [(u) => {
                    if (u.select.width < 5) return;
                    const from = u.posToVal(u.select.left, 'x');
                    const to = u.posToVal(u.select.left + u.select.width, 'x');
                    u.setSelect({left: 0, width: 0, top: 0, height: 0}, false);
                    setPeriod(from, to);
                    load();
                }],
            },
        }, aligned(answer.series), plotArea);
        // The browser tests compare the plotted points with the database.
        plotArea.plot = plot;
    }

    async function load() {
        const serial = state.serial;
        const sensors = [...state.sensors].sort((a, b) => a - b).join(',');
        // The report covers the whole system: it needs no sensors chosen.
        if (serial && state.to > state.from)
            pdf.href = `/api/systems/${encodeURIComponent(serial)}/report${query({from: timeOf(state.from), to: timeOf(state.to)})}`;
        else
            pdf.removeAttribute('href');
        if (!serial || !sensors || !(state.to > state.from)) {
            plot?.destroy();
            plot = null;
            clear(plotArea, message('Επιλέξτε σύστημα, αισθητήρες και περίοδο.'));
            csv.removeAttribute('href');
            return;
        }
        const period = {serial, sensors, from: timeOf(state.from), to: timeOf(state.to)};
        csv.href = `/api/history.csv${query(period)}`;
        const mine = ++generation;
        clear(status, message('Φόρτωση…'));
        try {
            const answer = await get(`/api/history${query({...period, width: plotWidth()})}`);
            if (mine !== generation) return;
            draw(answer);
            clear(status, el('p', {class: 'period-shown',
                text: `${showTime(answer.from)} – ${showTime(answer.to)}${answer.reduced ? ' (συμπυκνωμένη εμφάνιση: ελάχιστο και μέγιστο ανά διάστημα)' : ''}`}));
        } catch (error) {
            if (mine !== generation) return;
            clear(status, message(error.message, 'error'));
        }
    }

    systemSelect.addEventListener('change', () => {
        state.serial = systemSelect.value;
        showSensors();
        load();
    });

    let resizeTimer = null;
    const onResize = () => {
        clearTimeout(resizeTimer);
        resizeTimer = setTimeout(load, 300);
    };
    window.addEventListener('resize', onResize);

    get('/api/overview').then((overview) => {
        state.systems = overview.systems ?? [];
        const now = secondsOf(overview.time);
        if (!Number.isNaN(now)) state.now = now;
        clear(systemSelect, state.systems.map((s) => el('option', {value: s.serial, text: `${systemName(s)} (${s.serial})`})));
        if (!state.systems.some((s) => s.serial === state.serial)) state.serial = state.systems[0]?.serial ?? '';
        systemSelect.value = state.serial;
        const wanted = (params.get('sensors') || '').split(',').map(Number).filter(Boolean);
        if (wanted.length) state.sensors = new Set(wanted);
        showSensors();
        const from = secondsOf(params.get('from'));
        const to = secondsOf(params.get('to'));
        if (to > from) setPeriod(from, to);
        else setPeriod(state.now - quick[0][1], state.now);
        load();
    }, (error) => clear(status, message(error.message, 'error')));

    return () => {
        generation++;
        window.removeEventListener('resize', onResize);
        clearTimeout(resizeTimer);
        plot?.destroy();
    };
}
