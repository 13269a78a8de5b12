-- The web station's log-in locks (valcorin-web): a user name whose passwords failed too often is
-- locked for a while, on every station of the database, until its time is over or an administrator
-- lifts it (the users page, valcorin-web --unlock). Times in UTC. May run again on a database that
-- has the table: valcorin-web --upgrade-database runs it on an existing database.
CREATE TABLE IF NOT EXISTS Station_Login_Locks (
    SLL_Name TEXT NOT NULL UNIQUE,
    SLL_Failures INTEGER NOT NULL,
    SLL_Since DATETIME NOT NULL,
    SLL_Until DATETIME
);
