-- Rows a new community database starts with.
USE yipavmz_jcdgSPN;

-- Version 4 is the current release: no update message.
INSERT IGNORE INTO klmp_versions (version, status, info) VALUES ('4', 'current', 'Klinkor 4');
