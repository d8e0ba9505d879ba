-- Reference rows every installation needs: the application, code lists and lookups.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

INSERT INTO apps (appname, title, version) VALUES ('Fendrake', 'Wayloft', '2.05.00');

INSERT INTO nw_orgbox_type (id, name) VALUES (1, 'Office'), (2, 'Region'), (3, 'Adjuster');
SELECT setval('seq_nw_orgbox_type', 3);

INSERT INTO nw_disposition (id, name) VALUES (1, 'Physical'), (2, 'Internet'), (3, 'Internet Enhanced');

INSERT INTO qv_string_type (id, typedesc) VALUES
    (5, 'Advance Charges'), (6, 'Pool Charges'), (7, 'Network Charges'),
    (8, 'Canned Comments'), (9, 'Title Codes'), (24, 'Map Templates'), (32, 'Scan Options');

INSERT INTO cardamage (name) VALUES
    ('ALL OVER'), ('BURN'), ('COLLISION'), ('FLOOD'), ('FRONT END'), ('HAIL'), ('MECHANICAL'),
    ('REAR END'), ('ROLLOVER'), ('SIDE'), ('STRIPPED'), ('THEFT RECOVERY'), ('UNDERCARRIAGE'),
    ('VANDALISM');

INSERT INTO qv_string (stringtype, skey, sdesc, svalue) VALUES
    (8, NULL, 'Left message', 'Left a message for the contact.'),
    (8, NULL, 'Title requested', 'Requested the title from the vendor.'),
    (8, NULL, 'Pickup scheduled', 'Pickup scheduled with the pool.'),
    (24, '*', 'MAPS.EXAMPLE.ORG',
     'https://maps.example.org/?address=%s&city=%s&state=%s&zip=%s');

INSERT INTO app_printers (appid, printerusage, required, trayselect)
SELECT a.id, u.usage, u.required, u.trayselect
  FROM apps a,
       (VALUES ('Reports', 1, 0), ('Labels', 1, 0), ('Checks', 0, 1), ('Invoices', 0, 0))
       AS u(usage, required, trayselect)
 WHERE a.appname = 'Fendrake';

-- ZIP codes for the ZIP decode and the distance calculation.
INSERT INTO locate (zip_code, city, state, county, latitude, longitude) VALUES
    ('10001', 'NEW YORK', 'NY', 'NEW YORK', 40.750742, -73.996530),
    ('30301', 'ATLANTA', 'GA', 'FULTON', 33.748995, -84.387982),
    ('60601', 'CHICAGO', 'IL', 'COOK', 41.885310, -87.621810),
    ('73301', 'AUSTIN', 'TX', 'TRAVIS', 30.267153, -97.743061),
    ('75201', 'DALLAS', 'TX', 'DALLAS', 32.787800, -96.799900),
    ('77001', 'HOUSTON', 'TX', 'HARRIS', 29.760427, -95.369803),
    ('85001', 'PHOENIX', 'AZ', 'MARICOPA', 33.448377, -112.074037),
    ('90001', 'LOS ANGELES', 'CA', 'LOS ANGELES', 33.973951, -118.248405),
    ('94102', 'SAN FRANCISCO', 'CA', 'SAN FRANCISCO', 37.779280, -122.419236),
    ('98101', 'SEATTLE', 'WA', 'KING', 47.610377, -122.334630);
