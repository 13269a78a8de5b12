-- The web station's log-in locks (valcorin-web): a user name whose passwords failed too often is
-- locked for a while, on every station of the database, until its time is over or an administrator
-- lifts it (the users page, valcorin-web --unlock). Times in UTC. May run again on a database that
-- has the table: valcorin-web --upgrade-database runs it on an existing database.
CREATE TABLE IF NOT EXISTS Station_Login_Locks (
    SLL_Name varchar(255) NOT NULL UNIQUE,
    SLL_Failures integer NOT NULL,
    SLL_Since timestamp NOT NULL,
    SLL_Until timestamp
);
