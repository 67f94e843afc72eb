-- The community database as the game uses it: tables, indexes and the game's own
-- account with only the rights its statements need. Safe to run again.

CREATE DATABASE IF NOT EXISTS yipavmz_jcdgSPN CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE yipavmz_jcdgSPN;

-- Every table is InnoDB with a primary key: the cluster's replication carries nothing else
-- whole.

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
) ENGINE=InnoDB;
-- The users in the lobby, sorted by name, come straight from one index, also in databases
-- made before it.
CREATE INDEX IF NOT EXISTS lobby ON phpbb_users (locatie, username);

CREATE TABLE IF NOT EXISTS klmp_versions (
  version VARCHAR(20) NOT NULL PRIMARY KEY,
  status VARCHAR(10) NOT NULL,
  info VARCHAR(255) NOT NULL DEFAULT ''
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS klmp_logins (
  id INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY,
  username VARCHAR(255) NOT NULL,
  date VARCHAR(40) NOT NULL,
  time VARCHAR(40) NOT NULL
) ENGINE=InnoDB;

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
  publisher VARCHAR(255),
  KEY serveraddress (IPaddress, IPport)
) ENGINE=InnoDB;
-- Databases made before the country took the forum's width (user_from) get it at the
-- next start; on a table that has it already this changes nothing.
ALTER TABLE klmp_servers MODIFY country VARCHAR(100);
-- When the host last said it runs (the server's clock): a host refreshes it every minute,
-- and the lists leave out a row not refreshed for three. Added to older databases.
ALTER TABLE klmp_servers
  ADD COLUMN IF NOT EXISTS lastseen DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP AFTER quizlength;
-- The account that published a row: only that account updates or retires it. Rows of
-- older copies have none and are left to age out of the lists.
ALTER TABLE klmp_servers ADD COLUMN IF NOT EXISTS publisher VARCHAR(255) AFTER lastseen;

-- The same definition as the "create report" administration command.
CREATE TABLE IF NOT EXISTS klmp_reports (
  serverID INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY,
  username CHAR(25) NOT NULL,
  emailaddress CHAR(35) NOT NULL,
  message CHAR(250) NOT NULL,
  date CHAR(20) NOT NULL,
  version VARCHAR(20)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS klmp_messages (
  id INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY,
  van VARCHAR(255) NOT NULL,
  naar VARCHAR(255) NOT NULL,
  bericht TEXT NOT NULL,
  servertime DATETIME NOT NULL,
  clientkey CHAR(32),
  KEY servertime (servertime),
  UNIQUE KEY clientkey (van, clientkey)
) ENGINE=InnoDB;
-- The key the sending copy gives a line: a line sent again, after the connection was lost
-- while it went, is stored once. Lines of older copies have none. Added to older databases.
ALTER TABLE klmp_messages ADD COLUMN IF NOT EXISTS clientkey CHAR(32) AFTER servertime;
CREATE UNIQUE INDEX IF NOT EXISTS clientkey ON klmp_messages (van, clientkey);

CREATE TABLE IF NOT EXISTS klmp_systemmessages (
  id INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY,
  van VARCHAR(255) NOT NULL,
  naar VARCHAR(255) NOT NULL,
  bericht TEXT NOT NULL,
  gelezen VARCHAR(3) NOT NULL DEFAULT 'nee',
  KEY naar (naar, gelezen)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS klmp_reclame (
  id INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY,
  locatie VARCHAR(255) NOT NULL,
  url VARCHAR(255) NOT NULL,
  reclametype VARCHAR(20) NOT NULL DEFAULT '',
  country VARCHAR(100) NOT NULL DEFAULT 'ALL',
  KEY country (country)
) ENGINE=InnoDB;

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
  fastesthost VARCHAR(255),
  KEY fastest (fastest),
  KEY poster (poster)
) ENGINE=InnoDB;

-- The host whose game vouched for the record (its account's name); older databases get it.
ALTER TABLE klmp_trivia ADD COLUMN IF NOT EXISTS fastesthost VARCHAR(255) AFTER fastesttime;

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
) ENGINE=InnoDB;


-- ---- Accounts --------------------------------------------------------------------------
--
-- Three accounts, each with only what its work needs:
--
-- 'ppxsmuo_gkdyvrp' is the game's shared account. Its name and password are in every copy
--   of the program, so whatever it may do anyone may do. It reads what every player may
--   see (the server lists, the chat, the users in the lobby, the trivia bank, the
--   advertisements) and does everything else through the routines below, each of which
--   checks the player's name and password hash itself. It reads no password hash, no
--   e-mail address, no system message of another player and no private server's password,
--   and has no DROP, CREATE, ALTER, DELETE or GRANT anywhere.
-- 'klinkor_routines'@'localhost' owns the routines (SQL SECURITY DEFINER): the rights the
--   routines use are its rights. It is locked: nobody logs in with it.
-- 'klinkor_admin' rebuilds the server list and the report table (the "create" and
--   "create report" commands of the lobby, shown with --admin). It is made locked here;
--   scripts/communitydb gives it its password and unlocks it.
--
-- Every start takes the shared account's rights away and grants them anew, so a database
-- made with the wider rights of older versions loses them (scripts/communitydb
-- legacy-grants gives them back for a community that still plays older copies).

CREATE USER IF NOT EXISTS 'klinkor_routines'@'localhost' ACCOUNT LOCK;
ALTER USER 'klinkor_routines'@'localhost' ACCOUNT LOCK;
GRANT SELECT, INSERT ON yipavmz_jcdgSPN.phpbb_users TO 'klinkor_routines'@'localhost';
GRANT UPDATE (locatie) ON yipavmz_jcdgSPN.phpbb_users TO 'klinkor_routines'@'localhost';
GRANT SELECT ON yipavmz_jcdgSPN.klmp_versions TO 'klinkor_routines'@'localhost';
GRANT INSERT ON yipavmz_jcdgSPN.klmp_logins TO 'klinkor_routines'@'localhost';
GRANT SELECT, INSERT ON yipavmz_jcdgSPN.klmp_servers TO 'klinkor_routines'@'localhost';
GRANT UPDATE (active, lastseen, curPlayers) ON yipavmz_jcdgSPN.klmp_servers
  TO 'klinkor_routines'@'localhost';
GRANT INSERT ON yipavmz_jcdgSPN.klmp_reports TO 'klinkor_routines'@'localhost';
GRANT INSERT ON yipavmz_jcdgSPN.klmp_messages TO 'klinkor_routines'@'localhost';
GRANT SELECT ON yipavmz_jcdgSPN.klmp_systemmessages TO 'klinkor_routines'@'localhost';
GRANT UPDATE (gelezen) ON yipavmz_jcdgSPN.klmp_systemmessages TO 'klinkor_routines'@'localhost';
GRANT SELECT ON yipavmz_jcdgSPN.klmp_trivia TO 'klinkor_routines'@'localhost';
GRANT UPDATE (fastest, fastesttime, fastesthost) ON yipavmz_jcdgSPN.klmp_trivia
  TO 'klinkor_routines'@'localhost';
GRANT INSERT ON yipavmz_jcdgSPN.klmp_triviaposts TO 'klinkor_routines'@'localhost';
-- The routines call each other (the checks of a name and password and of a text's length).
GRANT EXECUTE ON yipavmz_jcdgSPN.* TO 'klinkor_routines'@'localhost';

CREATE USER IF NOT EXISTS 'klinkor_admin'@'%' ACCOUNT LOCK;
-- Drops and recreates the two tables the administration commands rebuild; reads and
-- empties them otherwise. Nothing else.
GRANT SELECT, INSERT, UPDATE, DELETE, DROP, CREATE, ALTER, INDEX
  ON yipavmz_jcdgSPN.klmp_servers TO 'klinkor_admin'@'%';
GRANT SELECT, INSERT, UPDATE, DELETE, DROP, CREATE, ALTER, INDEX
  ON yipavmz_jcdgSPN.klmp_reports TO 'klinkor_admin'@'%';

CREATE USER IF NOT EXISTS 'ppxsmuo_gkdyvrp'@'%' IDENTIFIED BY 'TRAVELOmundesk';
REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'ppxsmuo_gkdyvrp'@'%';

-- ---- Routines --------------------------------------------------------------------------
--
-- A refusal is SQLSTATE 45000 with a text the player can read; the program shows it as
-- any other database error. Texts are taken as TEXT and measured here, so a text longer
-- than its column is refused with its own message, whichever client sent it.

DELIMITER //

-- The account with this name and md5 password hash (its name as stored), or NULL.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
FUNCTION klinkor_account(p_name TEXT, p_hash TEXT) RETURNS VARCHAR(255)
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  IF p_hash IS NULL OR p_hash NOT REGEXP '^[0-9a-f]{32}$' THEN
    RETURN NULL;
  END IF;
  RETURN (SELECT username FROM phpbb_users
          WHERE username = p_name AND user_password = p_hash LIMIT 1);
END//

-- Refuses a name and password hash that match no account; gives the account's name.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_checkaccount(IN p_name TEXT, IN p_hash TEXT, OUT p_account VARCHAR(255))
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  SET p_account = klinkor_account(p_name, p_hash);
  IF p_account IS NULL THEN
    SIGNAL SQLSTATE '45000'
      SET MESSAGE_TEXT = 'The user name and password do not match an account: log in again';
  END IF;
END//

-- Refuses a text longer than its column or input box holds.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_checklength(IN p_what VARCHAR(40), IN p_text TEXT, IN p_max INT)
NO SQL SQL SECURITY DEFINER
BEGIN
  DECLARE message VARCHAR(200);
  IF CHAR_LENGTH(p_text) > p_max THEN
    SET message = CONCAT(p_what, ' is too long: at most ', p_max,
                         ' characters, please shorten it');
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = message;
  END IF;
END//

-- Login: the matching accounts' id, name, country and location, nothing else. Two rows
-- with the same name and hash give two rows, which the program counts as no login.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_login(IN p_name TEXT, IN p_hash TEXT)
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  SELECT user_id, username, user_from, locatie FROM phpbb_users
  WHERE username = p_name AND user_password = p_hash AND p_hash REGEXP '^[0-9a-f]{32}$';
END//

-- The release row of a version, with the server's clock as its fourth column.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_version(IN p_version TEXT)
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  SELECT version, status, info, now() FROM klmp_versions WHERE version = p_version;
END//

-- Registration: one row, column outcome 'registered' (with the new user_id), 'taken' (the
-- name exists) or 'full' (no 16-bit user id left). Registrations take turns on a named
-- lock, so two of the same name at once make one account, not two.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_register(IN p_name TEXT, IN p_hash TEXT, IN p_email TEXT, IN p_country TEXT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE newid INT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    DO RELEASE_LOCK('yipavmz_jcdgSPN.register');
    RESIGNAL;
  END;
  IF p_name IS NULL OR p_name = '' OR p_name REGEXP '[[:cntrl:]]' THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'A user name needs at least one character and no control characters';
  END IF;
  IF p_hash IS NULL OR p_hash NOT REGEXP '^[0-9a-f]{32}$' THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'The password must come as its md5 hash';
  END IF;
  CALL klinkor_checklength('The user name', p_name, 255);
  CALL klinkor_checklength('The e-mail address', p_email, 255);
  CALL klinkor_checklength('The country', p_country, 100);
  IF COALESCE(GET_LOCK('yipavmz_jcdgSPN.register', 10), 0) <> 1 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'The database is busy, please try again';
  END IF;
  IF EXISTS (SELECT 1 FROM phpbb_users WHERE username = p_name) THEN
    DO RELEASE_LOCK('yipavmz_jcdgSPN.register');
    SELECT 'taken' AS outcome, NULL AS user_id;
  ELSE
    SET newid = (SELECT COALESCE(MAX(user_id), 0) + 1 FROM phpbb_users);
    IF newid > 32767 THEN
      DO RELEASE_LOCK('yipavmz_jcdgSPN.register');
      SELECT 'full' AS outcome, NULL AS user_id;
    ELSE
      BEGIN
        -- The named lock holds on this server only: on a cluster a registration at another
        -- node may take the same id at the same moment (a duplicate, or a conflict found as
        -- the nodes certify it). One of the two is asked to try again.
        DECLARE EXIT HANDLER FOR 1062, 1213
        BEGIN
          DO RELEASE_LOCK('yipavmz_jcdgSPN.register');
          SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'The database is busy, please try again';
        END;
        INSERT INTO phpbb_users (user_id, username, user_password, user_email, user_from)
          VALUES (newid, p_name, p_hash, COALESCE(p_email, ''), COALESCE(p_country, ''));
      END;
      DO RELEASE_LOCK('yipavmz_jcdgSPN.register');
      SELECT 'registered' AS outcome, newid AS user_id;
    END IF;
  END IF;
END//

-- The record of a login, under the account's own name.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_loginrecord(IN p_name TEXT, IN p_hash TEXT, IN p_date TEXT, IN p_time TEXT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE account VARCHAR(255);
  CALL klinkor_checkaccount(p_name, p_hash, account);
  CALL klinkor_checklength('The date', p_date, 40);
  CALL klinkor_checklength('The time', p_time, 40);
  INSERT INTO klmp_logins (username, date, time) VALUES (account, p_date, p_time);
END//

-- Where the account is: 'lobby' or 'elders'.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_location(IN p_name TEXT, IN p_hash TEXT, IN p_place TEXT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE account VARCHAR(255);
  CALL klinkor_checkaccount(p_name, p_hash, account);
  IF p_place IS NULL OR p_place NOT IN ('lobby', 'elders') THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'A location is lobby or elders';
  END IF;
  UPDATE phpbb_users SET locatie = p_place
  WHERE username = p_name AND user_password = p_hash;
END//

-- A chat line to everybody, under the account's own name, stamped with the server's clock.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_chat(IN p_name TEXT, IN p_hash TEXT, IN p_line TEXT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE account VARCHAR(255);
  CALL klinkor_checkaccount(p_name, p_hash, account);
  CALL klinkor_checklength('A chat line', p_line, 255);
  IF p_line IS NULL OR p_line = '' THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'An empty chat line is not sent';
  END IF;
  INSERT INTO klmp_messages (van, naar, bericht, servertime) VALUES (account, 'all', p_line, now());
END//

-- The same with the sending copy's key for the line (32 lowercase hexadecimal digits): a
-- line whose key the account used already is not stored again, so a copy may send it once
-- more when it cannot know whether the first went.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_chatline(IN p_name TEXT, IN p_hash TEXT, IN p_line TEXT, IN p_key TEXT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE account VARCHAR(255);
  DECLARE CONTINUE HANDLER FOR 1062 BEGIN END; -- stored already
  CALL klinkor_checkaccount(p_name, p_hash, account);
  CALL klinkor_checklength('A chat line', p_line, 255);
  IF p_line IS NULL OR p_line = '' THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'An empty chat line is not sent';
  END IF;
  IF p_key IS NULL OR p_key NOT REGEXP BINARY '^[0-9a-f]{32}$' THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'A chat line needs its key';
  END IF;
  INSERT INTO klmp_messages (van, naar, bericht, servertime, clientkey)
    VALUES (account, 'all', p_line, now(), p_key);
END//

-- The account's own unread system messages, and marking them read.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_systemmessages(IN p_name TEXT, IN p_hash TEXT)
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE account VARCHAR(255);
  CALL klinkor_checkaccount(p_name, p_hash, account);
  SELECT van, bericht FROM klmp_systemmessages WHERE gelezen = 'nee' AND naar = account;
END//

CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_systemmessagesread(IN p_name TEXT, IN p_hash TEXT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE account VARCHAR(255);
  CALL klinkor_checkaccount(p_name, p_hash, account);
  UPDATE klmp_systemmessages SET gelezen = 'ja' WHERE naar = account;
END//

-- A problem report of a logged-in player; the name and address are as typed in the form.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_report(IN p_name TEXT, IN p_hash TEXT, IN p_username TEXT, IN p_email TEXT,
                         IN p_message TEXT, IN p_date TEXT, IN p_version TEXT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE account VARCHAR(255);
  CALL klinkor_checkaccount(p_name, p_hash, account);
  CALL klinkor_checklength('The user name', p_username, 25);
  CALL klinkor_checklength('The e-mail address', p_email, 35);
  CALL klinkor_checklength('The message', p_message, 250);
  CALL klinkor_checklength('The date', p_date, 20);
  CALL klinkor_checklength('The version', p_version, 20);
  INSERT INTO klmp_reports (username, emailaddress, message, date, version)
    VALUES (COALESCE(p_username, ''), COALESCE(p_email, ''), COALESCE(p_message, ''),
            COALESCE(p_date, ''), p_version);
END//

-- One answer of a submitted question: the first p_count are needed, each fits its column.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_checkanswer(IN p_number INT, IN p_count INT, IN p_answer TEXT)
NO SQL SQL SECURITY DEFINER
BEGIN
  DECLARE message VARCHAR(200);
  IF p_number <= p_count THEN
    IF p_answer IS NULL OR p_answer = '' THEN
      SET message = CONCAT('Answer ', p_number, ' is empty');
      SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = message;
    END IF;
    CALL klinkor_checklength(CONCAT('Answer ', p_number), p_answer, 255);
  END IF;
END//

-- A question submitted for checking, under the account's own name, with 1 to 12 answers
-- (the answers after the first p_count are not stored).
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_triviapost(IN p_name TEXT, IN p_hash TEXT, IN p_question TEXT,
                             IN p_count INT, IN a1 TEXT, IN a2 TEXT, IN a3 TEXT, IN a4 TEXT,
                             IN a5 TEXT, IN a6 TEXT, IN a7 TEXT, IN a8 TEXT, IN a9 TEXT,
                             IN a10 TEXT, IN a11 TEXT, IN a12 TEXT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE account VARCHAR(255);
  CALL klinkor_checkaccount(p_name, p_hash, account);
  IF p_question IS NULL OR p_question = '' THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'The question is empty';
  END IF;
  CALL klinkor_checklength('The question', p_question, 1000);
  IF p_count IS NULL OR p_count < 1 OR p_count > 12 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'A question has 1 to 12 answers';
  END IF;
  CALL klinkor_checkanswer(1, p_count, a1);
  CALL klinkor_checkanswer(2, p_count, a2);
  CALL klinkor_checkanswer(3, p_count, a3);
  CALL klinkor_checkanswer(4, p_count, a4);
  CALL klinkor_checkanswer(5, p_count, a5);
  CALL klinkor_checkanswer(6, p_count, a6);
  CALL klinkor_checkanswer(7, p_count, a7);
  CALL klinkor_checkanswer(8, p_count, a8);
  CALL klinkor_checkanswer(9, p_count, a9);
  CALL klinkor_checkanswer(10, p_count, a10);
  CALL klinkor_checkanswer(11, p_count, a11);
  CALL klinkor_checkanswer(12, p_count, a12);
  INSERT INTO klmp_triviaposts (question, aantal, poster, answ1, answ2, answ3, answ4, answ5,
                                answ6, answ7, answ8, answ9, answ10, answ11, answ12, fastest)
    VALUES (p_question, p_count, account, a1, IF(p_count >= 2, a2, NULL),
            IF(p_count >= 3, a3, NULL), IF(p_count >= 4, a4, NULL), IF(p_count >= 5, a5, NULL),
            IF(p_count >= 6, a6, NULL), IF(p_count >= 7, a7, NULL), IF(p_count >= 8, a8, NULL),
            IF(p_count >= 9, a9, NULL), IF(p_count >= 10, a10, NULL),
            IF(p_count >= 11, a11, NULL), IF(p_count >= 12, a12, NULL), 'nobody');
END//

-- A hosted game in the server list, published under the account's name. An empty join
-- password makes a public game.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_publishserver(IN p_name TEXT, IN p_hash TEXT, IN p_address TEXT,
                                IN p_port TEXT, IN p_version TEXT, IN p_description TEXT,
                                IN p_maxplayers TEXT, IN p_country TEXT, IN p_gtype TEXT,
                                IN p_serverpassword TEXT, IN p_quizlength TEXT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE account VARCHAR(255);
  CALL klinkor_checkaccount(p_name, p_hash, account);
  CALL klinkor_checklength('The server address', p_address, 20);
  CALL klinkor_checklength('The port', p_port, 20);
  CALL klinkor_checklength('The version', p_version, 20);
  CALL klinkor_checklength('The description', p_description, 40);
  CALL klinkor_checklength('The number of players', p_maxplayers, 2);
  CALL klinkor_checklength('The country', p_country, 100);
  CALL klinkor_checklength('The game type', p_gtype, 10);
  CALL klinkor_checklength('The server password', p_serverpassword, 20);
  CALL klinkor_checklength('The number of questions', p_quizlength, 10);
  INSERT INTO klmp_servers (IPaddress, IPport, IPping, user, version, description, curPlayers,
                            maxPlayers, country, active, gtype, password, serverpassword,
                            quizlength, publisher)
    VALUES (COALESCE(p_address, ''), COALESCE(p_port, ''), COALESCE(p_port, ''), '20',
            COALESCE(p_version, ''), COALESCE(p_description, ''), '1',
            COALESCE(p_maxplayers, ''), p_country, '1', p_gtype,
            IF(COALESCE(p_serverpassword, '') = '', 'no', 'yes'),
            NULLIF(p_serverpassword, ''), p_quizlength, account);
END//

-- Retiring, refreshing and counting the players of the account's own rows of an address
-- and port; rows of other accounts stay as they are.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_retireserver(IN p_name TEXT, IN p_hash TEXT, IN p_address TEXT,
                               IN p_port TEXT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE account VARCHAR(255);
  CALL klinkor_checkaccount(p_name, p_hash, account);
  UPDATE klmp_servers SET active = '0'
  WHERE ipaddress = p_address AND ipport = p_port AND publisher = account;
END//

CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_serverseen(IN p_name TEXT, IN p_hash TEXT, IN p_address TEXT, IN p_port TEXT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE account VARCHAR(255);
  CALL klinkor_checkaccount(p_name, p_hash, account);
  UPDATE klmp_servers SET lastseen = now()
  WHERE ipaddress = p_address AND ipport = p_port AND active = '1' AND publisher = account;
END//

-- The players of a hosted game: p_count when given (0 to 99), otherwise one more
-- (p_step 1) or one less (p_step -1).
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_serverplayers(IN p_name TEXT, IN p_hash TEXT, IN p_address TEXT,
                                IN p_port TEXT, IN p_step INT, IN p_count INT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE account VARCHAR(255);
  CALL klinkor_checkaccount(p_name, p_hash, account);
  IF p_count IS NOT NULL THEN
    IF p_count < 0 OR p_count > 99 THEN
      SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'A game has 0 to 99 players';
    END IF;
    UPDATE klmp_servers SET curPlayers = p_count
    WHERE ipaddress = p_address AND ipport = p_port AND publisher = account;
  ELSE
    IF p_step IS NULL OR p_step NOT IN (-1, 1) THEN
      SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Players come and go one at a time';
    END IF;
    UPDATE klmp_servers SET curPlayers = curPlayers + p_step
    WHERE ipaddress = p_address AND ipport = p_port AND publisher = account;
  END IF;
END//

-- Whether a running private game at this address and port has exactly this join
-- password (compared byte for byte): the password given back when it matches, or no row.
-- The passwords themselves stay unreadable.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_privateserver(IN p_address TEXT, IN p_port TEXT, IN p_password TEXT)
READS SQL DATA SQL SECURITY DEFINER
BEGIN
  SELECT serverpassword FROM klmp_servers
  WHERE IPaddress = p_address AND IPport = p_port AND active = '1' AND password = 'yes'
    AND serverpassword = BINARY p_password;
END//

-- A record time of a trivia question, vouched for by the host whose game it was: its
-- name and password hash are checked and it is kept in fastesthost. Only a better time
-- than the stored one is written; the rows affected tell whether it was.
CREATE OR REPLACE DEFINER = 'klinkor_routines'@'localhost'
PROCEDURE klinkor_triviarecord(IN p_host TEXT, IN p_hash TEXT, IN p_holder TEXT,
                               IN p_time TEXT, IN p_questionnr INT)
MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE account VARCHAR(255);
  CALL klinkor_checkaccount(p_host, p_hash, account);
  IF p_holder IS NULL OR p_holder = '' OR p_holder REGEXP '[[:cntrl:]]' THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'A record needs the name of its holder';
  END IF;
  CALL klinkor_checklength('The name of the record holder', p_holder, 255);
  IF p_time IS NULL OR p_time NOT REGEXP '^[0-9]{1,3}([.][0-9]{1,3})?$'
     OR CAST(p_time AS DECIMAL(12, 3)) >= 100 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'A record time is a number of seconds below 100';
  END IF;
  UPDATE klmp_trivia SET fastest = p_holder, fastesttime = p_time, fastesthost = account
  WHERE questionnr = p_questionnr
    AND (fastest = 'nobody' OR fastesttime NOT REGEXP '^[0-9]+([.][0-9]+)?$'
         OR CAST(fastesttime AS DECIMAL(12, 3)) > CAST(p_time AS DECIMAL(12, 3)));
END//

DELIMITER ;

-- ---- The shared account's rights -------------------------------------------------------

-- Read: what any player may see. Of the users only the name, country and location (the
-- lobby's user list, the record holders' countries); of the server list every column but
-- the join password.
GRANT SELECT (user_id, username, user_from, locatie) ON yipavmz_jcdgSPN.phpbb_users
  TO 'ppxsmuo_gkdyvrp'@'%';
GRANT SELECT (serverID, IPaddress, IPport, IPping, user, description, curPlayers, maxPlayers,
              version, active, country, gtype, password, quizlength, lastseen, publisher)
  ON yipavmz_jcdgSPN.klmp_servers TO 'ppxsmuo_gkdyvrp'@'%';
GRANT SELECT ON yipavmz_jcdgSPN.klmp_messages TO 'ppxsmuo_gkdyvrp'@'%';
GRANT SELECT ON yipavmz_jcdgSPN.klmp_reclame TO 'ppxsmuo_gkdyvrp'@'%';
GRANT SELECT ON yipavmz_jcdgSPN.klmp_trivia TO 'ppxsmuo_gkdyvrp'@'%';
-- Everything else through the routines.
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_login TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_version TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_register TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_loginrecord TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_location TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_chat TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_chatline TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_systemmessages TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_systemmessagesread TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_report TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_triviapost TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_publishserver TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_retireserver TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_serverseen TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_serverplayers TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_privateserver TO 'ppxsmuo_gkdyvrp'@'%';
GRANT EXECUTE ON PROCEDURE yipavmz_jcdgSPN.klinkor_triviarecord TO 'ppxsmuo_gkdyvrp'@'%';
