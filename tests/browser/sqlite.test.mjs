import {stationTests} from './suite.mjs';

stationTests('sqlite');
