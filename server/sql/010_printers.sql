-- The printer usages of the application: the named print destinations the client maps per
-- workstation to a printer, a tray and copies. Usage names are matched without regard to
-- case by the client, so they are unique that way.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

DELETE FROM app_printers p USING apps a
 WHERE p.appid = a.id AND a.appname = 'Fendrake'
   AND p.printerusage IN ('Reports', 'Labels', 'Checks', 'Invoices');

CREATE UNIQUE INDEX app_printers_usage_uq ON app_printers (appid, upper(printerusage));
CREATE UNIQUE INDEX app_domain_printers_usage_uq
    ON app_domain_printers (appid, domain, upper(printerusage));

-- required: the usage must be set up before it is used; trayselect: it prints from a
-- chosen tray rather than the printer's first one. Listed in the order users see them.
INSERT INTO app_printers (appid, printerusage, required, trayselect)
SELECT a.id, u.usage, u.required, u.trayselect
  FROM apps a,
       (VALUES (1, 'DefaultReport', 1, 0),
               (2, 'LabelPrinter', 1, 0),
               (3, 'CarStickers', 0, 1),
               (4, 'Card_Printer', 0, 0),
               (5, 'Paper_Badge', 0, 0))
       AS u(pos, usage, required, trayselect)
 WHERE a.appname = 'Fendrake'
 ORDER BY u.pos;
