export const page = "station test script";
