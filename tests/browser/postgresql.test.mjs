import {test} from 'node:test';

import {pgServer} from './harness.mjs';
import {stationTests} from './suite.mjs';

// On the test PostgreSQL server when one is given (VALCORIN_TEST_PG_HOST); with
// VALCORIN_TEST_PG_REQUIRED=1 its absence is a failure.
if (pgServer) stationTests('postgresql');
else if (process.env.VALCORIN_TEST_PG_REQUIRED === '1')
    test('the PostgreSQL test server', () => {
        throw new Error('VALCORIN_TEST_PG_REQUIRED=1 but VALCORIN_TEST_PG_HOST is not set');
    });
else test('the station on postgresql', {skip: 'VALCORIN_TEST_PG_HOST is not set'}, () => {});
