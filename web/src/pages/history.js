import uPlot from 'uplot';

import {get, query} from '../api.js';
import {checkPeriod, dateTimeField} from '../datetime.js';
import {clear, el, field, message} from '../dom.js';
import {browserNow, secondsOf, sensorName, showReading, showTime, showValue, systemName, timeOf, timeTicks} from '../format.js';

const palette = ['#1f6fb2', '#c0392b', '#2e8b57', '#8e44ad', '#d35400', '#16a085', '#7f8c8d', '#b7950b'];
const quick = [['24 ώρες', 86400], ['7 ημέρες', 7 * 86400], ['30 ημέρες', 30 * 86400]];
const contactScale = 'επαφή';
const contactWords = ['Κλειστή', 'Ανοιχτή'];

// The scale of a sensor's values: one per unit, so that sensors of one unit share an axis and
// sensors of different units never do; the contacts one of their own, with their two states.
export function scaleOf(series) {
    if (series.kind === 'contact') return contactScale;
    return series.unit || 'τιμή';
}

// The limits of each plotted sensor, drawn across the plot as dashed lines in the sensor's colour,
// against the sensor's own scale.
function limitLines(limits) {
    return (u) => {
        const {ctx, bbox} = u;
        ctx.save();
        ctx.lineWidth = 1.5 * devicePixelRatio;
        ctx.setLineDash([6 * devicePixelRatio, 4 * devicePixelRatio]);
        for (const {value, colour, scale} of limits) {
            const y = Math.round(u.valToPos(value, scale, true));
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

// The value axes: one per scale, the first on the left, the next on the right and so on, each
// labelled with its unit (a scale of one sensor in the sensor's colour); the contacts' in words.
function valueAxes(scales) {
    return scales.map(({key, unit, colour}, i) => {
        const contact = key === contactScale;
        return {
            scale: key,
            side: i % 2 === 0 ? 3 : 1,
            label: contact ? 'Επαφή' : unit || 'Τιμή',
            labelSize: 22,
            stroke: colour ?? '#1c2430',
            grid: {show: i === 0},
            size: (u, values) => Math.max(40, 12 + 8 * Math.max(0, ...(values ?? []).map((v) => String(v).length))),
            ...(contact
                ? {splits: () => [0, 1], values: (u, splits) => splits.map((v) => contactWords[v] ?? '')}
                : {values: (u, splits) => splits.map(showValue)}),
        };
    });
}

// Several sensors on one time axis: their own times merged, a gap where a sensor has no point.
function aligned(series) {
    if (series.length === 1) return [series[0].t, series[0].v];
    return uPlot.join(series.map((s) => [s.t, s.v]));
}

// The plot's configuration for the answer's series: scales, axes, series with their legend.
export function plotOptions(answer, {width, height, from, to}) {
    const limits = [];
    const scales = [];
    const series = [{label: 'Χρόνος', value: (u, t) => (t === null || t === undefined ? '—' : showTime(timeOf(t)))}];
    answer.series.forEach((s, i) => {
        const colour = palette[i % palette.length];
        const key = scaleOf(s);
        const scale = scales.find((x) => x.key === key);
        if (scale) scale.colour = undefined;
        else scales.push({key, unit: s.unit, colour});
        const contact = s.kind === 'contact';
        series.push({
            label: `${sensorName({number: s.sensor, name: s.name})} (${contact ? 'επαφή' : s.unit || 'χωρίς μονάδα'})`,
            scale: key, stroke: colour, width: 1.5, spanGaps: true, points: {show: false},
            value: (u, v) => showReading(v, s),
            // A contact holds its state until the next reading: a step, never a slope.
            ...(contact ? {paths: uPlot.paths.stepped({align: 1})} : {}),
        });
        if (!contact && s.minUsed) limits.push({value: s.min, colour, scale: key});
        if (!contact && s.maxUsed) limits.push({value: s.max, colour, scale: key});
    });
    const ranges = Object.fromEntries(scales.map(({key}) => [key, {range: key === contactScale ? () => [-0.2, 1.2]
        : (u, min, max) => {
            // The limits stay in sight even when every value is well within them.
            for (const l of limits.filter((x) => x.scale === key)) {
                min = Math.min(min ?? l.value, l.value);
                max = Math.max(max ?? l.value, l.value);
            }
            if (min === null || max === null) return [0, 1];
            const margin = (max - min) * 0.05 || 1;
            return [min - margin, max + margin];
        }}]));
    return {
        width, height, series,
        tzDate: (ts) => uPlot.tzDate(new Date(ts * 1e3), 'Etc/UTC'),
        scales: {x: {time: true, range: () => [from, to]}, ...ranges},
        axes: [{values: (u, splits, axis, space, increment) => timeTicks(splits, increment)}, ...valueAxes(scales)],
        cursor: {drag: {x: true, y: false, setScale: false}},
        hooks: {draw: [limitLines(limits)]},
    };
}

export function mount(page, {params}) {
    const state = {systems: [], serial: params.get('serial') || '', sensors: new Set(), from: NaN, to: NaN, now: browserNow()};
    const systemSelect = el('select', {name: 'system'});
    const sensorBox = el('fieldset', {class: 'sensor-choice'}, el('legend', {text: 'Αισθητήρες'}));
    const fromField = dateTimeField('Από', {name: 'from', required: true});
    const toField = dateTimeField('Έως', {name: 'to', required: true});
    const csv = el('a', {class: 'button csv', text: 'CSV', attrs: {download: '',
        title: 'Οι καταγραφές της περιόδου όπως τις κρατά η βάση δεδομένων: μία γραμμή ανά καταγραφή, τιμές με τελεία'}});
    const sheet = el('a', {class: 'button csv-sheet', text: 'CSV για υπολογιστικό φύλλο', attrs: {download: '',
        title: 'Για ελληνικό υπολογιστικό φύλλο: μία γραμμή ανά χρόνο, μία στήλη ανά αισθητήρα με τη μονάδα του, δεκαδική υποδιαστολή'}});
    const pdf = el('a', {class: 'button pdf', text: 'Αναφορά PDF', attrs: {download: '',
        title: 'Αναφορά περιόδου του συστήματος: όρια, ελάχιστο, μέγιστο, μέσος όρος, εκτός ορίων, συμβάντα, επιβεβαιώσεις, αλλαγές ρυθμίσεων'}});
    const status = el('div', {class: 'plot-status', attrs: {'aria-live': 'polite'}});
    const plotArea = el('div', {class: 'plot'});
    let plot = null;
    let generation = 0;

    const setPeriod = (from, to) => {
        state.from = Math.floor(from);
        state.to = Math.ceil(to);
        fromField.set(state.from);
        toField.set(state.to);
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

    const controls = el('form', {class: 'history-controls', noValidate: true, on: {submit: (e) => {
        e.preventDefault();
        if (!checkPeriod(fromField, toField)) return;
        setPeriod(fromField.seconds(), toField.seconds());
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
        fromField.label,
        toField.label,
        el('button', {type: 'submit', text: 'Εμφάνιση'})),
    el('div', {class: 'pan'},
        el('button', {type: 'button', text: '◀ Νωρίτερα', on: {click: () => shift(-0.5)}}),
        el('button', {type: 'button', text: 'Σμίκρυνση', on: {click: zoomOut}}),
        el('button', {type: 'button', text: 'Αργότερα ▶', on: {click: () => shift(0.5)}}),
        csv, sheet, pdf));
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
            const unit = s.kind === 'contact' ? 'επαφή' : s.unit;
            sensorBox.append(el('label', {class: 'check'}, box, el('span', {text: unit ? `${sensorName(s)} (${unit})` : sensorName(s)})));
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
        const width = plotWidth();
        const height = Math.max(240, Math.min(480, Math.round(width * 0.5)));
        const options = plotOptions(answer, {width, height, from: state.from, to: state.to});
        options.hooks.setSelect = [(u) => {
            if (u.select.width < 5) return;
            const from = u.posToVal(u.select.left, 'x');
            const to = u.posToVal(u.select.left + u.select.width, 'x');
            u.setSelect({left: 0, width: 0, top: 0, height: 0}, false);
            setPeriod(from, to);
            load();
        }];
        plot = new uPlot(options, aligned(answer.series), plotArea);
        // The browser tests compare the plotted points with the database.
        plotArea.plot = plot;
    }

    function setLinks(serial, sensors) {
        const period = {serial, sensors, from: timeOf(state.from), to: timeOf(state.to)};
        // The report covers the whole system: it needs no sensors chosen.
        const links = [
            [pdf, serial && `/api/systems/${encodeURIComponent(serial)}/report${query({from: period.from, to: period.to})}`],
            [csv, serial && sensors && `/api/history.csv${query(period)}`],
            [sheet, serial && sensors && `/api/history.csv${query({...period, format: 'spreadsheet'})}`],
        ];
        for (const [link, href] of links) {
            if (href && state.to > state.from) link.href = href;
            else link.removeAttribute('href');
        }
    }

    async function load() {
        const serial = state.serial;
        const sensors = [...state.sensors].sort((a, b) => a - b).join(',');
        setLinks(serial, sensors);
        if (!serial || !sensors || !(state.to > state.from)) {
            plot?.destroy();
            plot = null;
            clear(plotArea, message('Επιλέξτε σύστημα, αισθητήρες και περίοδο.'));
            return;
        }
        const period = {serial, sensors, from: timeOf(state.from), to: timeOf(state.to)};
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
