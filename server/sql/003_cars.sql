-- Cars (assignments), their companion rows, pools, vendors and orgboxes.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE SEQUENCE seq_nw_assignment;
CREATE SEQUENCE seq_nw_assignment_comment;
CREATE SEQUENCE seq_nw_check;
CREATE SEQUENCE seq_nw_invoice;
CREATE SEQUENCE seq_nw_pool;
CREATE SEQUENCE seq_nw_vendor;
CREATE SEQUENCE seq_nw_orgbox;
CREATE SEQUENCE seq_nw_login_info;
CREATE SEQUENCE seq_pl_addressbook;
CREATE SEQUENCE seq_nw_disposition;

CREATE TABLE nw_disposition (
    id   integer PRIMARY KEY,
    name varchar(30) NOT NULL
);

CREATE TABLE nw_pool (
    id                  bigint PRIMARY KEY DEFAULT nextval('seq_nw_pool'),
    network_id          bigint NOT NULL REFERENCES nw_network(id),
    code                varchar(6),
    aspamem             numeric,
    company_name        varchar(100),
    manager             varchar(52),
    contact             varchar(52),
    pool_name           varchar(60),
    pool_address        varchar(60),
    pool_city           varchar(40),
    pool_state          varchar(4),
    pool_zip            varchar(20),
    pool_phone          varchar(28),
    pool_fax            varchar(28),
    company_address     varchar(100),
    company_city        varchar(60),
    company_state       varchar(6),
    company_zip         varchar(14),
    company_phone       varchar(28),
    company_phone2      varchar(28),
    company_fax         varchar(28),
    company_fax2        varchar(28),
    latitude            numeric(9,6),
    longitude           numeric(9,6),
    pool_email          varchar(50),
    pool_email_title    varchar(50),
    pool_email_dispatch varchar(50),
    pool_email_manager  varchar(50),
    pool_comments       varchar(500),
    send_title_to_pool  integer DEFAULT 0,
    contact_method      integer DEFAULT 0,
    active              integer DEFAULT 1,
    glimmet_id          bigint,
    name                varchar(60) GENERATED ALWAYS AS (pool_name) STORED
);
CREATE INDEX nw_pool_network ON nw_pool (network_id);

CREATE TABLE nw_vendor (
    id         bigint PRIMARY KEY DEFAULT nextval('seq_nw_vendor'),
    network_id bigint NOT NULL REFERENCES nw_network(id),
    code       varchar(10),
    name       varchar(100)
);
CREATE INDEX nw_vendor_network ON nw_vendor (network_id);

CREATE TABLE nw_login_info (
    id         bigint PRIMARY KEY DEFAULT nextval('seq_nw_login_info'),
    network_id bigint NOT NULL REFERENCES nw_network(id),
    username   varchar(50),
    password   varchar(50)
);

CREATE TABLE nw_orgbox (
    id             bigint PRIMARY KEY DEFAULT nextval('seq_nw_orgbox'),
    network_id     bigint NOT NULL REFERENCES nw_network(id),
    vendor_id      bigint REFERENCES nw_vendor(id),
    type           integer NOT NULL,
    display_name   varchar(100),
    name           varchar(56),
    address1       varchar(56),
    address2       varchar(56),
    city           varchar(36),
    state          varchar(4),
    zip            varchar(20),
    phone          varchar(28),
    fax            varchar(28),
    comcode        varchar(6),
    offcode        varchar(6),
    inventory_num  varchar(12),
    name_for_title varchar(56),
    natb_num       varchar(20),
    email          varchar(50),
    company_name   varchar(50),
    login_info_id  bigint REFERENCES nw_login_info(id)
);
CREATE INDEX nw_orgbox_vendor ON nw_orgbox (vendor_id);
CREATE INDEX nw_orgbox_network ON nw_orgbox (network_id);

CREATE TABLE nw_orgbox_relationship (
    parent_orgbox_id bigint NOT NULL REFERENCES nw_orgbox(id) ON DELETE CASCADE,
    child_orgbox_id  bigint NOT NULL REFERENCES nw_orgbox(id) ON DELETE CASCADE,
    PRIMARY KEY (parent_orgbox_id, child_orgbox_id)
);

CREATE TABLE nw_assignment (
    -- identity and networks
    id                         bigint PRIMARY KEY DEFAULT nextval('seq_nw_assignment'),
    origin_network_id          bigint NOT NULL REFERENCES nw_network(id),
    network_id                 bigint NOT NULL REFERENCES nw_network(id),
    ctrl_num                   bigint,
    isvalid                    integer DEFAULT 1,
    date_created               oracle.date DEFAULT oracle.sysdate(),
    entered_by                 varchar(20),
    edited_by                  varchar(20),
    -- claim
    insurance_ctrl_num         varchar(40),
    adjuster_id                bigint,
    filing_id                  bigint,
    claim_num                  varchar(40),
    insured                    varchar(40),
    claimant                   varchar(40),
    lawsuit                    integer DEFAULT 0,
    payee                      varchar(40),
    comcod                     varchar(10),
    offcod                     varchar(10),
    adjnam                     varchar(50),
    p_code                     varchar(10),
    adjuster_comments          varchar(500),
    -- vehicle
    year                       integer,
    make                       varchar(25),
    model                      varchar(50),
    body_type                  varchar(50),
    engine                     varchar(50),
    transmission               varchar(50),
    type                       varchar(50),
    class                      varchar(50),
    trim_level                 varchar(50),
    license_plate_num          varchar(16),
    license_state              varchar(4),
    vin                        varchar(34),
    current_mileage            numeric,
    title_mileage              varchar(12),
    actual_mileage             integer DEFAULT 1,
    actual_value               numeric(12,2),
    salvage_value              numeric(12,2),
    color                      varchar(20),
    repair_estimate            numeric(12,2),
    mileage_exempt             integer DEFAULT 0,
    mileage_exceeds            integer DEFAULT 0,
    -- damage
    collision                  integer DEFAULT 0,
    front                      integer DEFAULT 0,
    right_front                integer DEFAULT 0,
    left_front                 integer DEFAULT 0,
    rear                       integer DEFAULT 0,
    right_rear                 integer DEFAULT 0,
    left_rear                  integer DEFAULT 0,
    right_side                 integer DEFAULT 0,
    left_side                  integer DEFAULT 0,
    all_over                   integer DEFAULT 0,
    undercarriage              integer DEFAULT 0,
    roll                       integer DEFAULT 0,
    fire                       integer DEFAULT 0,
    engine_burn                integer DEFAULT 0,
    interior_burn              integer DEFAULT 0,
    total_burn                 integer DEFAULT 0,
    hail                       integer DEFAULT 0,
    water                      integer DEFAULT 0,
    fresh_water                integer DEFAULT 0,
    salt_water                 integer DEFAULT 0,
    water_level                numeric DEFAULT 0,
    theft                      integer DEFAULT 0,
    operable                   integer DEFAULT 0,
    non_operable               integer DEFAULT 0,
    stripped                   integer DEFAULT 0,
    vandalized                 integer DEFAULT 0,
    primary_damage             varchar(50),
    secondary_damage           varchar(50),
    recovery_date              oracle.date,
    -- location before pickup
    business_location          integer DEFAULT 0,
    location_contact           varchar(40),
    location_name              varchar(40),
    location_address           varchar(40),
    location_city              varchar(40),
    location_state             varchar(4),
    location_zip               varchar(20),
    phone_business             varchar(26),
    phone_home                 varchar(26),
    payall                     integer,
    released                   integer DEFAULT 0,
    driver_name                varchar(50),
    spinst1                    varchar(156),
    spinst2                    varchar(156),
    spinst3                    varchar(156),
    disposition_id             integer,
    final_invoice_type         integer DEFAULT 0,
    -- dates
    call_date                  oracle.date,
    loss_date                  oracle.date,
    release_date               oracle.date,
    pickup_date                oracle.date,
    sale_date                  oracle.date,
    last_fax_date              oracle.date,
    date_assigned_to_pool      oracle.date,
    closed_date                oracle.date,
    cancel_date                oracle.date,
    buyer_date                 oracle.date,
    auction_start_date         oracle.date,
    auction_end_date           oracle.date,
    auction_award_date         oracle.date,
    -- pool
    pool_id                    bigint REFERENCES nw_pool(id),
    pool_stock_num             varchar(20),
    pool_pool_id               bigint,
    pool_ctrl_num              bigint,
    pool_inventory_id          bigint,
    -- auction
    min_bid                    numeric(12,2),
    bid_inc                    numeric(12,2),
    -- sale and buyer
    sale_amount                numeric(12,2),
    buyer_name                 varchar(56),
    buyer_address              varchar(56),
    buyer_city                 varchar(48),
    buyer_state                varchar(4),
    buyer_zip                  varchar(18),
    buyer_phone                varchar(28),
    -- fees
    paid_out_storage           numeric(12,2),
    paid_out_wrecker           numeric(12,2),
    paid_out_other             numeric(12,2),
    pool_fee                   numeric(12,2),
    pool_wrecker               numeric(12,2),
    pool_other                 numeric(12,2),
    network_fee                numeric(12,2),
    title_fee                  numeric(12,2),
    trip_fee                   numeric(12,2),
    telex_fee                  numeric(12,2),
    -- title
    title_num                  varchar(34),
    title_vendor_received_date oracle.date,
    title_state_sent_date      oracle.date,
    title_state_received_date  oracle.date,
    title_pool_sent_date       oracle.date,
    name_for_title             varchar(60),
    previous_owner_info        varchar(200),
    send_title_to_pool         integer DEFAULT 0,
    title_code                 varchar(25),
    title_state                varchar(2),
    -- status
    status_new_assignment      integer DEFAULT 0,
    status_needs_pickup        integer DEFAULT 0,
    status_active              integer DEFAULT 0,
    status_titles              integer DEFAULT 0,
    status_closed              integer DEFAULT 0,
    action_pending             integer DEFAULT 1,
    needs_attention            integer DEFAULT 0,
    new_notes                  integer DEFAULT 0,
    cancelled                  integer DEFAULT 0,
    natb_flag                  integer DEFAULT 0,
    charges_done               integer DEFAULT 0,
    text_status                varchar(256),
    legal_hold                 integer DEFAULT 0,
    -- links and pictures
    qv_carid                   bigint,
    picture1  varchar(500), picture2  varchar(500), picture3  varchar(500),
    picture4  varchar(500), picture5  varchar(500), picture6  varchar(500),
    picture7  varchar(500), picture8  varchar(500), picture9  varchar(500),
    picture10 varchar(500), picture11 varchar(500), picture12 varchar(500)
);
CREATE INDEX nw_assignment_network ON nw_assignment (network_id);
CREATE INDEX nw_assignment_origin ON nw_assignment (origin_network_id);
CREATE INDEX nw_assignment_pool ON nw_assignment (pool_id);
CREATE INDEX nw_assignment_filing ON nw_assignment (filing_id);
CREATE INDEX nw_assignment_adjuster ON nw_assignment (adjuster_id);
CREATE INDEX nw_assignment_vin ON nw_assignment (vin);

CREATE TABLE nw_assignment_comment (
    id            bigint PRIMARY KEY DEFAULT nextval('seq_nw_assignment_comment'),
    assignment_id bigint NOT NULL REFERENCES nw_assignment(id) ON DELETE CASCADE,
    user_id       bigint,
    added_date    oracle.date DEFAULT oracle.sysdate(),
    username      varchar(50),
    cmts          varchar(2048)
);
CREATE INDEX nw_assignment_comment_car ON nw_assignment_comment (assignment_id);

CREATE TABLE nw_assignment_charge (
    assignment_id bigint NOT NULL REFERENCES nw_assignment(id) ON DELETE CASCADE,
    date_time     oracle.date DEFAULT oracle.sysdate(),
    charge_type   integer NOT NULL,
    charge_text   varchar(128) NOT NULL,
    amount        numeric(12,2),
    PRIMARY KEY (assignment_id, charge_type, charge_text)
);

CREATE TABLE nw_check (
    id            bigint PRIMARY KEY DEFAULT nextval('seq_nw_check'),
    num           varchar(10),
    date_time     oracle.date,
    amount        numeric(12,2),
    reference     varchar(30),
    edited_by     varchar(20),
    incoming      integer DEFAULT 0,
    memo          varchar(400),
    check_type    integer,
    assignment_id bigint NOT NULL REFERENCES nw_assignment(id) ON DELETE CASCADE,
    date_created  oracle.date DEFAULT oracle.sysdate()
);
CREATE INDEX nw_check_car ON nw_check (assignment_id);

CREATE TABLE nw_invoice (
    id            bigint PRIMARY KEY DEFAULT nextval('seq_nw_invoice'),
    assignment_id bigint NOT NULL REFERENCES nw_assignment(id) ON DELETE CASCADE,
    num           bigint,
    amount        numeric(12,2),
    date_time     oracle.date,
    incoming      integer DEFAULT 0,
    invoice_type  integer,
    memo          varchar(200),
    date_created  oracle.date DEFAULT oracle.sysdate()
);
CREATE INDEX nw_invoice_car ON nw_invoice (assignment_id);
