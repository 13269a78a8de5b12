// The pages' pure functions, without a browser: how dates are read and written, values with their
// units, ages and counts in words, what a system's header says.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {fieldText, masked, readFieldText} from '../src/datetime.js';
import {agoText, showReading, timeTicks} from '../src/format.js';
import {acknowledgedText} from '../src/pages/events.js';
import {sensorStates, systemTroubles} from '../src/pages/labels.js';

const at = (y, mo, d, h = 0, mi = 0, s = 0) => Date.UTC(y, mo - 1, d, h, mi, s) / 1000;

test('a date and time typed the Greek way, or why not', () => {
    for (const [text, expected] of [
        ['14/12/2026 08:30', {seconds: at(2026, 12, 14, 8, 30)}],
        [' 14/12/2026 08:30:15 ', {seconds: at(2026, 12, 14, 8, 30, 15)}],
        ['29/02/2024 23:59', {seconds: at(2024, 2, 29, 23, 59)}],
        ['29/02/2025 00:00', {error: 'Η ημερομηνία 29/02/2025 δεν υπάρχει.'}],
        ['31/04/2026 10:00', {error: 'Η ημερομηνία 31/04/2026 δεν υπάρχει.'}],
        ['00/01/2026 10:00', {error: 'Η ημερομηνία 00/01/2026 δεν υπάρχει.'}],
        ['14/13/2026 10:00', {error: 'Η ημερομηνία 14/13/2026 δεν υπάρχει.'}],
        ['14/12/2026 24:00', {error: 'Η ώρα 24:00 δεν υπάρχει: οι ώρες είναι 00 έως 23 και τα λεπτά 00 έως 59.'}],
        ['14/12/2026 10:60', {error: 'Η ώρα 10:60 δεν υπάρχει: οι ώρες είναι 00 έως 23 και τα λεπτά 00 έως 59.'}],
    ])
        assert.deepEqual(readFieldText(text), expected, text);
    // The order of another language, or a time without its date, is not taken for a Greek one.
    for (const text of ['2026-12-14 08:30', '12/14/2026 8:30 AM', '14/12/26 08:30', '08:30', ''])
        assert.match(readFieldText(text).error, /^Γράψτε ημερομηνία και ώρα με τη μορφή ΗΗ\/ΜΜ\/ΕΕΕΕ ΩΩ:ΛΛ/, text);
    // What the field shows reads back as the same time; seconds only when there are any.
    for (const [seconds, text] of [[at(2026, 1, 2, 3, 4), '02/01/2026 03:04'], [at(2026, 1, 2, 3, 4, 5), '02/01/2026 03:04:05']]) {
        assert.equal(fieldText(seconds), text);
        assert.equal(readFieldText(text).seconds, seconds);
    }
});

test('the separators come as the digits are typed', () => {
    for (const [typed, shown] of [
        ['1', '1'], ['14', '14'], ['141', '14/1'], ['1412', '14/12'], ['14122', '14/12/2'],
        ['14122026', '14/12/2026'], ['141220260', '14/12/2026 0'], ['141220260830', '14/12/2026 08:30'],
        ['14122026083015', '14/12/2026 08:30:15'], ['1412202608301599', '14/12/2026 08:30:15'],
        ['14/12/2026 08', '14/12/2026 08'], ['14.12.2026', '14/12/2026'],
    ])
        assert.equal(masked(typed), shown, typed);
});

test('values with their units, contacts in words', () => {
    for (const [value, sensor, shown] of [
        [25.4, {kind: 'temperature', unit: '°C'}, '25,4 °C'],
        [-0.456, {kind: 'temperature', unit: '°C'}, '-0,46 °C'],
        [1006, {kind: 'measure', unit: 'mbar'}, '1006 mbar'],
        [3.5, {kind: 'measure', unit: ''}, '3,5'],
        [1, {kind: 'contact', unit: ''}, 'Ανοιχτή'],
        [0, {kind: 'contact', unit: ''}, 'Κλειστή'],
        [null, {kind: 'temperature', unit: '°C'}, '—'],
    ])
        assert.equal(showReading(value, sensor), shown);
});

test('ages and counts in words', () => {
    for (const [seconds, text] of [
        [-5, 'πριν από 0 δευτερόλεπτα'], [1, 'πριν από 1 δευτερόλεπτο'], [59, 'πριν από 59 δευτερόλεπτα'],
        [60, 'πριν από 1 λεπτό'], [5 * 60 + 59, 'πριν από 5 λεπτά'], [3600, 'πριν από 1 ώρα'],
        [3600 + 60, 'πριν από 1 ώρα και 1 λεπτό'], [47 * 3600 + 120, 'πριν από 47 ώρες και 2 λεπτά'],
        [2 * 86400, 'πριν από 2 ημέρες'],
    ])
        assert.equal(agoText(seconds), text);
    assert.equal(acknowledgedText(1), 'Επιβεβαιώθηκε 1 συμβάν.');
    assert.equal(acknowledgedText(3), 'Επιβεβαιώθηκαν 3 συμβάντα.');
    assert.match(acknowledgedText(0), /^Κανένα συμβάν δεν επιβεβαιώθηκε/);
});

test('the time axis: 24 hours, the day and month where a day starts', () => {
    const hours = [at(2026, 12, 13, 22), at(2026, 12, 14, 0), at(2026, 12, 14, 2)];
    assert.deepEqual(timeTicks(hours, 7200), ['22:00\n13/12', '00:00\n14/12', '02:00']);
    assert.deepEqual(timeTicks([at(2026, 12, 14, 13, 0, 5), at(2026, 12, 14, 13, 0, 35)], 30), ['13:00:05\n14/12', '13:00:35']);
    assert.deepEqual(timeTicks([at(2026, 11, 30), at(2026, 12, 7)], 7 * 86400), ['30/11', '07/12']);
});

test('a system\'s header: what is wrong in words, nothing when all is well', () => {
    const sensor = (fields) => ({value: 5, outOfBounds: 0, notPowered: 0, alarm: 0, ...fields});
    const system = (fields) => ({faults: 0, alarm: 0, sensors: [sensor({})], power: [{fault: 0, condition: 1}], ...fields});
    for (const [s, words] of [
        [system({}), []],
        // Before the server wrote the live rows.
        [system({alarm: null, sensors: [sensor({value: null, outOfBounds: null, alarm: null, notPowered: null})],
            power: [{fault: null, condition: null}]}), []],
        [system({sensors: [sensor({outOfBounds: 1}), sensor({})]}), ['1 αισθητήρας εκτός ορίων']],
        [system({sensors: [sensor({outOfBounds: 1, alarm: 1}), sensor({outOfBounds: 1})]}),
            ['2 αισθητήρες εκτός ορίων', '1 αισθητήρας σε συναγερμό']],
        [system({faults: 1, alarm: 7}), ['Ενεργές βλάβες: 1', 'Συναγερμός συστήματος: κατάσταση 7']],
        [system({sensors: [sensor({notPowered: 1})], power: [{fault: 1, condition: 0}, {fault: 0, condition: 0}]}),
            ['1 αισθητήρας χωρίς τροφοδοσία', 'Τάση απούσα: 2 κανάλια τροφοδοσίας', 'Βλάβη τροφοδοσίας: 1 κανάλι']],
    ])
        assert.deepEqual(systemTroubles(s), words);
});

test('a value that is not current is never called normal', () => {
    assert.deepEqual(sensorStates({value: 5, outOfBounds: 0, notPowered: 0, alarm: 0}), [['Κανονική', 'ok']]);
    assert.deepEqual(sensorStates({value: 5, outOfBounds: 0, notPowered: 0, alarm: 0}, true), [['Μη τρέχουσα τιμή', 'none']]);
    assert.deepEqual(sensorStates({value: 9, outOfBounds: 1, notPowered: 0, alarm: 1}, true),
        [['Εκτός ορίων', 'none'], ['Συναγερμός', 'none']]);
});
