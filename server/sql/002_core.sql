-- Application, users, roles and rights, networks and the shared lookup tables.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE SEQUENCE seq_apps;
-- Users, roles and sub-roles draw their ids from one sequence: App_Security.UserID names
-- the owner of a rule by id alone, so the three id spaces must never overlap.
CREATE SEQUENCE seq_app_owner;
CREATE SEQUENCE seq_app_users;     -- kept for Oracle-style callers; ids come from seq_app_owner
CREATE SEQUENCE seq_app_roles;     -- idem
CREATE SEQUENCE seq_app_subroles;  -- idem
CREATE SEQUENCE seq_app_access;
CREATE SEQUENCE seq_app_security;
CREATE SEQUENCE seq_nw_network;
CREATE SEQUENCE seq_nw_orgbox_type;
CREATE SEQUENCE seq_qv_string;
CREATE SEQUENCE seq_cardamage;
CREATE SEQUENCE seq_app_scanned_images;
CREATE SEQUENCE seq_app_documents;
CREATE SEQUENCE seq_nw_translog;
CREATE SEQUENCE seq_app_error_report;
CREATE SEQUENCE seq_app_printers;
CREATE SEQUENCE seq_app_domain_printers;
CREATE SEQUENCE seq_app_login_log;

CREATE TABLE apps (
    id          bigint PRIMARY KEY DEFAULT nextval('seq_apps'),
    appname     varchar(50) NOT NULL,
    title       varchar(100),
    version     varchar(20),
    description varchar(200)
);
CREATE UNIQUE INDEX apps_appname_uq ON apps (upper(appname));

CREATE TABLE nw_network (
    id                          bigint PRIMARY KEY DEFAULT nextval('seq_nw_network'),
    code                        varchar(20) NOT NULL UNIQUE CHECK (code = upper(code)),
    name                        varchar(100),
    address                     varchar(50),
    city                        varchar(30),
    state                       varchar(2),
    zip                         varchar(10),
    phone                       varchar(20),
    fax                         varchar(20),
    ctrl_num                    bigint NOT NULL DEFAULT 0,
    check_num                   bigint NOT NULL DEFAULT 0,
    invoice_num                 bigint NOT NULL DEFAULT 0,
    base_url                    varchar(500),
    tax_id                      varchar(20),
    label_printer               varchar(50),
    fax_suffix                  varchar(50),
    file_begin_label            bigint,
    file_close_label            bigint,
    stale_new_assignment        integer DEFAULT 2,
    stale_needs_pickup          integer DEFAULT 3,
    stale_awaiting_orig_title   integer DEFAULT 10,
    stale_awaiting_final_title  integer DEFAULT 30,
    stale_active                integer DEFAULT 30,
    qv_user_id                  bigint,
    qv_pool_id                  bigint,
    -- The PostgreSQL login role of this network's sessions; row-level security maps
    -- session_user back to this row.
    db_role                     name UNIQUE
);

-- Handler networks an owner network may give cars to.
CREATE TABLE nw_network_relationship (
    owner_network_id   bigint NOT NULL REFERENCES nw_network(id),
    handler_network_id bigint NOT NULL REFERENCES nw_network(id),
    PRIMARY KEY (owner_network_id, handler_network_id)
);

CREATE TABLE app_users (
    id          bigint PRIMARY KEY DEFAULT nextval('seq_app_owner'),
    username    varchar(32) NOT NULL,
    logindomain varchar(20) NOT NULL,
    fullname    varchar(60),
    email       varchar(100),
    enabled     integer NOT NULL DEFAULT 1,
    external    integer NOT NULL DEFAULT 0,
    date_created oracle.date DEFAULT oracle.sysdate()
);
CREATE UNIQUE INDEX app_users_login_uq ON app_users (upper(logindomain), upper(username));

-- Password hashes live apart from App_Users so that "select U.*" by a network session
-- never reaches them; no network role has any right on this table.
CREATE TABLE app_user_credentials (
    user_id       bigint PRIMARY KEY REFERENCES app_users(id) ON DELETE CASCADE,
    password_hash text NOT NULL,
    changed       timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE app_roles (
    id       bigint PRIMARY KEY DEFAULT nextval('seq_app_owner'),
    appid    bigint NOT NULL REFERENCES apps(id),
    role     varchar(50) NOT NULL,
    tabs     varchar(1000),
    external integer NOT NULL DEFAULT 0
);

CREATE TABLE app_subroles (
    id          bigint PRIMARY KEY DEFAULT nextval('seq_app_owner'),
    role        varchar(50) NOT NULL,
    parent_role bigint NOT NULL REFERENCES app_roles(id) ON DELETE CASCADE
);

CREATE TABLE app_access (
    id     bigint PRIMARY KEY DEFAULT nextval('seq_app_access'),
    appid  bigint NOT NULL REFERENCES apps(id),
    userid bigint NOT NULL REFERENCES app_users(id) ON DELETE CASCADE,
    roleid bigint NOT NULL,
    UNIQUE (appid, userid, roleid)
);

-- One interface restriction per row. UserID names the owner: a role, a sub-role or a user
-- (ids of the three are disjoint, see seq_app_owner); owner_kind is derived on insert.
-- The client always writes ID = 0, so the row key is rule_no.
CREATE TABLE app_security (
    rule_no    bigint PRIMARY KEY DEFAULT nextval('seq_app_security'),
    id         bigint NOT NULL DEFAULT 0,
    appid      bigint NOT NULL REFERENCES apps(id),
    userid     bigint NOT NULL,
    owner_kind char(1) NOT NULL CHECK (owner_kind IN ('R', 'S', 'U')),
    form       varchar(64) NOT NULL,
    control    varchar(64) NOT NULL,
    value      integer NOT NULL DEFAULT 0,
    formmode   integer NOT NULL DEFAULT 0
);
CREATE INDEX app_security_owner ON app_security (appid, userid);

CREATE FUNCTION app_security_owner_kind() RETURNS trigger
LANGUAGE plpgsql SET search_path = mossbridge, pg_catalog AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM app_roles WHERE id = NEW.userid) THEN
        NEW.owner_kind := 'R';
    ELSIF EXISTS (SELECT 1 FROM app_subroles WHERE id = NEW.userid) THEN
        NEW.owner_kind := 'S';
    ELSIF EXISTS (SELECT 1 FROM app_users WHERE id = NEW.userid) THEN
        NEW.owner_kind := 'U';
    ELSE
        RAISE EXCEPTION 'No role, sub-role or user with id %', NEW.userid
            USING ERRCODE = 'foreign_key_violation';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER app_security_owner_kind BEFORE INSERT OR UPDATE OF userid ON app_security
    FOR EACH ROW EXECUTE FUNCTION app_security_owner_kind();

CREATE TABLE nw_orgbox_type (
    id   bigint PRIMARY KEY DEFAULT nextval('seq_nw_orgbox_type'),
    name varchar(30) NOT NULL
);

CREATE TABLE qv_string_type (
    id       bigint PRIMARY KEY,
    typedesc varchar(50) NOT NULL
);

CREATE TABLE qv_string (
    id         bigint PRIMARY KEY DEFAULT nextval('seq_qv_string'),
    stringtype integer NOT NULL,
    skey       varchar(50),
    sdesc      varchar(100),
    svalue     varchar(2000)
);
CREATE INDEX qv_string_type_key ON qv_string (stringtype, skey);

CREATE TABLE cardamage (
    id   bigint PRIMARY KEY DEFAULT nextval('seq_cardamage'),
    name varchar(50) NOT NULL
);

-- ZIP codes for the ZIP decode and distances.
CREATE TABLE locate (
    zip_code  varchar(10) PRIMARY KEY,
    city      varchar(40),
    state     varchar(2),
    county    varchar(40),
    latitude  numeric(9,6),
    longitude numeric(9,6)
);

-- Index of the document repository's files as the client logs them.
CREATE TABLE app_scanned_images (
    id               bigint PRIMARY KEY DEFAULT nextval('seq_app_scanned_images'),
    network_id       bigint,
    app_name         varchar(50),
    domain_name      varchar(20),
    user_name        varchar(32),
    action           varchar(20),
    car_id           bigint,
    file_type        varchar(50),
    file_name        varchar(260),
    file_size        bigint,
    directory        varchar(260),
    directory_prefix varchar(260),
    action_date      oracle.date
);
CREATE INDEX app_scanned_images_car ON app_scanned_images (car_id);

-- Files that appserver keeps in its repository, by namespace and car.
CREATE TABLE app_documents (
    id          bigint PRIMARY KEY DEFAULT nextval('seq_app_documents'),
    network_id  bigint,
    object_type varchar(100) NOT NULL,
    car_id      bigint NOT NULL,
    file_name   varchar(260) NOT NULL,
    file_size   bigint NOT NULL DEFAULT 0,
    sha256      varchar(64),
    added       timestamptz NOT NULL DEFAULT now(),
    UNIQUE (object_type, car_id, file_name)
);

-- The change log written by triggers (006_translog.sql); sessions only read it.
CREATE TABLE nw_translog (
    id          bigint PRIMARY KEY DEFAULT nextval('seq_nw_translog'),
    network_id  bigint,
    ddate       oracle.date NOT NULL DEFAULT oracle.sysdate(),
    userid      bigint,
    username    varchar(32),
    edittype    varchar(4) NOT NULL CHECK (edittype IN ('INS', 'UPD', 'DEL')),
    fk_type     varchar(30) NOT NULL,
    fk_id       bigint,
    altkey      varchar(16),
    notes       varchar(4000),
    pool_id     bigint,
    appname     varchar(50),
    whystring   varchar(100),
    ipaddress   varchar(20),
    macaddress  varchar(100),
    -- Column-level detail: {"COLUMN": value} of the changed columns before and after.
    old_values  jsonb,
    new_values  jsonb
);
CREATE INDEX nw_translog_fk ON nw_translog (fk_type, fk_id);

-- Unhandled client errors (coded message 2301).
CREATE TABLE app_error_report (
    id                    bigint PRIMARY KEY DEFAULT nextval('seq_app_error_report'),
    network_id            bigint,
    received              timestamptz NOT NULL DEFAULT now(),
    client_name           varchar(50),
    client_version        varchar(20),
    active_tab_caption    varchar(100),
    active_window_caption varchar(200),
    last_logit            varchar(2000),
    user_name             varchar(32),
    user_domain           varchar(20),
    stack                 text,
    context               text,
    client_addr           varchar(200)
);

-- Login attempts, written by check_login.
CREATE TABLE app_login_log (
    id          bigint PRIMARY KEY DEFAULT nextval('seq_app_login_log'),
    ddate       timestamptz NOT NULL DEFAULT now(),
    appname     varchar(50),
    logindomain varchar(20),
    username    varchar(32),
    client_addr varchar(200),
    user_id     bigint,
    outcome     varchar(40) NOT NULL
);

CREATE TABLE app_printers (
    id           bigint PRIMARY KEY DEFAULT nextval('seq_app_printers'),
    appid        bigint NOT NULL REFERENCES apps(id),
    printerusage varchar(50) NOT NULL,
    required     integer NOT NULL DEFAULT 0,
    trayselect   integer NOT NULL DEFAULT 0
);

CREATE TABLE app_domain_printers (
    id           bigint PRIMARY KEY DEFAULT nextval('seq_app_domain_printers'),
    appid        bigint NOT NULL REFERENCES apps(id),
    domain       varchar(20) NOT NULL CHECK (domain = upper(domain)),
    printerusage varchar(50) NOT NULL,
    printername  varchar(200),
    trayname     varchar(100),
    traycode     integer
);
