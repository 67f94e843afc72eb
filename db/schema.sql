-- The community database as the game uses it: tables, indexes and the game's own
-- account with only the rights its statements need. Safe to run again.

CREATE DATABASE IF NOT EXISTS yipavmz_jcdgSPN CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE yipavmz_jcdgSPN;

-- The forum's user table; the game shares its accounts and uses only these columns.
CREATE TABLE IF NOT EXISTS phpbb_users (
  user_id INT NOT NULL PRIMARY KEY,
  username VARCHAR(255) NOT NULL,
  user_password VARCHAR(40) NOT NULL,
  user_email VARCHAR(255) NOT NULL DEFAULT '',
  user_from VARCHAR(100) NOT NULL DEFAULT '',
  locatie VARCHAR(20) NOT NULL DEFAULT 'elders',
  KEY username (username),
  KEY locatie (locatie),
  KEY lobby (locatie, username)
);
-- The users in the lobby, sorted by name, come straight from one index, also in databases
-- made before it.
CREATE INDEX IF NOT EXISTS lobby ON phpbb_users (locatie, username);

CREATE TABLE IF NOT EXISTS klmp_versions (
  version VARCHAR(20) NOT NULL PRIMARY KEY,
  status VARCHAR(10) NOT NULL,
  info VARCHAR(255) NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS klmp_logins (
  id INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY,
  username VARCHAR(255) NOT NULL,
  date VARCHAR(40) NOT NULL,
  time VARCHAR(40) NOT NULL
);

-- The same definition as the "create" administration command.
CREATE TABLE IF NOT EXISTS klmp_servers (
  serverID INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY,
  IPaddress CHAR(20) NOT NULL,
  IPport CHAR(20) NOT NULL,
  IPping CHAR(20) NOT NULL,
  user CHAR(25) NOT NULL,
  description CHAR(40) NOT NULL,
  curPlayers CHAR(2) NOT NULL,
  maxPlayers CHAR(2) NOT NULL,
  version CHAR(20) NOT NULL,
  starttime CHAR(20),
  serverpassword CHAR(20),
  active CHAR(1),
  startdate CHAR(20),
  country VARCHAR(100),
  gtype VARCHAR(10),
  password VARCHAR(3),
  quizlength VARCHAR(10),
  lastseen DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  KEY serveraddress (IPaddress, IPport)
);
-- Databases made before the country took the forum's width (user_from) get it at the
-- next start; on a table that has it already this changes nothing.
ALTER TABLE klmp_servers MODIFY country VARCHAR(100);
-- When the host last said it runs (the server's clock): a host refreshes it every minute,
-- and the lists leave out a row not refreshed for three. Added to older databases.
ALTER TABLE klmp_servers
  ADD COLUMN IF NOT EXISTS lastseen DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP AFTER quizlength;

-- The same definition as the "create report" administration command.
CREATE TABLE IF NOT EXISTS klmp_reports (
  serverID INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY,
  username CHAR(25) NOT NULL,
  emailaddress CHAR(35) NOT NULL,
  message CHAR(250) NOT NULL,
  date CHAR(20) NOT NULL,
  version VARCHAR(20)
);

CREATE TABLE IF NOT EXISTS klmp_messages (
  id INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY,
  van VARCHAR(255) NOT NULL,
  naar VARCHAR(255) NOT NULL,
  bericht TEXT NOT NULL,
  servertime DATETIME NOT NULL,
  KEY servertime (servertime)
);

CREATE TABLE IF NOT EXISTS klmp_systemmessages (
  id INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY,
  van VARCHAR(255) NOT NULL,
  naar VARCHAR(255) NOT NULL,
  bericht TEXT NOT NULL,
  gelezen VARCHAR(3) NOT NULL DEFAULT 'nee',
  KEY naar (naar, gelezen)
);

CREATE TABLE IF NOT EXISTS klmp_reclame (
  id INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY,
  locatie VARCHAR(255) NOT NULL,
  url VARCHAR(255) NOT NULL,
  reclametype VARCHAR(20) NOT NULL DEFAULT '',
  country VARCHAR(100) NOT NULL DEFAULT 'ALL',
  KEY country (country)
);

CREATE TABLE IF NOT EXISTS klmp_trivia (
  questionnr INT NOT NULL PRIMARY KEY,
  question TEXT NOT NULL,
  answ1 VARCHAR(255) NOT NULL DEFAULT '',
  answ2 VARCHAR(255) NOT NULL DEFAULT '',
  answ3 VARCHAR(255) NOT NULL DEFAULT '',
  answ4 VARCHAR(255) NOT NULL DEFAULT '',
  answ5 VARCHAR(255) NOT NULL DEFAULT '',
  answ6 VARCHAR(255) NOT NULL DEFAULT '',
  answ7 VARCHAR(255) NOT NULL DEFAULT '',
  answ8 VARCHAR(255) NOT NULL DEFAULT '',
  answ9 VARCHAR(255) NOT NULL DEFAULT '',
  answ10 VARCHAR(255) NOT NULL DEFAULT '',
  answ11 VARCHAR(255) NOT NULL DEFAULT '',
  answ12 VARCHAR(255) NOT NULL DEFAULT '',
  answ13 VARCHAR(255) NOT NULL DEFAULT '',
  answ14 VARCHAR(255) NOT NULL DEFAULT '',
  answ15 VARCHAR(255) NOT NULL DEFAULT '',
  aantal INT NOT NULL DEFAULT 1,
  active INT NOT NULL DEFAULT 1,
  poster VARCHAR(255) NOT NULL DEFAULT 'klinkor',
  fastest VARCHAR(255) NOT NULL DEFAULT 'nobody',
  fastesttime VARCHAR(20) NOT NULL DEFAULT '',
  KEY fastest (fastest),
  KEY poster (poster)
);

CREATE TABLE IF NOT EXISTS klmp_triviaposts (
  id INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY,
  question TEXT NOT NULL,
  aantal INT NOT NULL,
  poster VARCHAR(255) NOT NULL,
  answ1 VARCHAR(255), answ2 VARCHAR(255), answ3 VARCHAR(255), answ4 VARCHAR(255),
  answ5 VARCHAR(255), answ6 VARCHAR(255), answ7 VARCHAR(255), answ8 VARCHAR(255),
  answ9 VARCHAR(255), answ10 VARCHAR(255), answ11 VARCHAR(255), answ12 VARCHAR(255),
  answ13 VARCHAR(255), answ14 VARCHAR(255), answ15 VARCHAR(255),
  fastest VARCHAR(255) NOT NULL DEFAULT 'nobody'
);

-- The game's own account: each table gets exactly what the game's statements do to it.
CREATE USER IF NOT EXISTS 'ppxsmuo_gkdyvrp'@'%' IDENTIFIED BY 'TRAVELOmundesk';
GRANT SELECT, INSERT ON yipavmz_jcdgSPN.phpbb_users TO 'ppxsmuo_gkdyvrp'@'%';
GRANT UPDATE (locatie) ON yipavmz_jcdgSPN.phpbb_users TO 'ppxsmuo_gkdyvrp'@'%';
GRANT SELECT ON yipavmz_jcdgSPN.klmp_versions TO 'ppxsmuo_gkdyvrp'@'%';
GRANT INSERT ON yipavmz_jcdgSPN.klmp_logins TO 'ppxsmuo_gkdyvrp'@'%';
GRANT SELECT, INSERT, UPDATE, DROP, CREATE ON yipavmz_jcdgSPN.klmp_servers TO 'ppxsmuo_gkdyvrp'@'%';
GRANT INSERT, DROP, CREATE ON yipavmz_jcdgSPN.klmp_reports TO 'ppxsmuo_gkdyvrp'@'%';
GRANT SELECT, INSERT ON yipavmz_jcdgSPN.klmp_messages TO 'ppxsmuo_gkdyvrp'@'%';
GRANT SELECT ON yipavmz_jcdgSPN.klmp_systemmessages TO 'ppxsmuo_gkdyvrp'@'%';
GRANT UPDATE (gelezen) ON yipavmz_jcdgSPN.klmp_systemmessages TO 'ppxsmuo_gkdyvrp'@'%';
GRANT SELECT ON yipavmz_jcdgSPN.klmp_reclame TO 'ppxsmuo_gkdyvrp'@'%';
GRANT SELECT ON yipavmz_jcdgSPN.klmp_trivia TO 'ppxsmuo_gkdyvrp'@'%';
GRANT UPDATE (fastest, fastesttime) ON yipavmz_jcdgSPN.klmp_trivia TO 'ppxsmuo_gkdyvrp'@'%';
GRANT INSERT ON yipavmz_jcdgSPN.klmp_triviaposts TO 'ppxsmuo_gkdyvrp'@'%';
