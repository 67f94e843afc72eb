-- The shared account's rights of older versions, for a community that still plays copies
-- that send the old statements themselves (scripts/communitydb legacy-grants). Anyone
-- with the shared account's password then reads every password hash and e-mail address,
-- drops and recreates the server list and the report table, and writes chat, system
-- messages read, server rows and trivia records under any name. The routines stay, and
-- newer copies keep using them.
USE yipavmz_jcdgSPN;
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
