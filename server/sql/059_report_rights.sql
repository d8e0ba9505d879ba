-- Rights of the application's users that are more than an interface restriction: a right
-- names something a role or a user may do (the commission report), the server checks it
-- where the data is read, and the client shows the matching menu item only to holders.
-- Only an administrator changes the list.
--
-- The commission report is read through nw_commission_report, which refuses a session
-- whose bound user does not hold the right "CommissionReport".
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE SEQUENCE seq_app_rights;
CREATE TABLE app_rights (
    id         bigint PRIMARY KEY DEFAULT nextval('seq_app_rights'),
    appid      bigint NOT NULL REFERENCES apps(id),
    owner_id   bigint NOT NULL, -- a role, a sub-role or a user (ids of seq_app_owner)
    right_name varchar(64) NOT NULL,
    UNIQUE (appid, owner_id, right_name)
);

-- Whether the user bound to this connection holds the right: given to the user, or to a
-- role or sub-role that App_Access gives the user in the connection's application. The
-- name must match exactly.
CREATE FUNCTION session_has_right(p_right text) RETURNS integer
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT CASE WHEN EXISTS (
        SELECT 1
          FROM mossbridge.app_session s
          JOIN mossbridge.apps a ON upper(a.appname) = upper(s.app_name)
          JOIN mossbridge.app_rights r ON r.appid = a.id AND r.right_name = p_right
         WHERE s.pid = pg_backend_pid() AND s.db_role = session_user
           AND (r.owner_id = s.user_id
                OR r.owner_id IN (SELECT aa.roleid FROM mossbridge.app_access aa
                                   WHERE aa.userid = s.user_id AND aa.appid = a.id)))
    THEN 1 ELSE 0 END
$$;

CREATE TRIGGER app_rights_admin_only BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON app_rights
    FOR EACH STATEMENT EXECUTE FUNCTION admin_only();

-- The commission per car closed in [p_start, p_end] (whole days, closing times counted) of
-- the session's own network: nothing for the network's "Service Fee" charges of 15 in
-- all, 15 when there are none, otherwise half of them but at least 10. Rows follow the
-- session's row-level security.
CREATE FUNCTION nw_commission_report(p_start oracle.date, p_end oracle.date)
RETURNS TABLE (ctrl_num bigint, vin varchar, date_created oracle.date, call_date oracle.date,
               closed_date oracle.date, vendor_name varchar, service_amount numeric, amount numeric)
LANGUAGE plpgsql STABLE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
BEGIN
    IF session_has_right('CommissionReport') = 0 THEN
        RAISE EXCEPTION 'You may not read the commission report.'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN QUERY
    SELECT b.ctrl_num::bigint, b.vin::varchar, b.date_created, b.call_date, b.closed_date,
           b.vendor_name::varchar, b.service_amount,
           CASE b.service_amount WHEN 15 THEN 0 WHEN 0 THEN 15
                ELSE greatest(b.service_amount / 2, 10) END::numeric
      FROM (SELECT a.ctrl_num, a.vin, a.date_created, a.call_date, a.closed_date, a.vendor_name,
                   coalesce((SELECT sum(c.amount) FROM nw_assignment_charge c
                              WHERE c.assignment_id = a.id AND c.charge_type = 7
                                AND upper(c.charge_text) = upper('Service Fee')), 0) AS service_amount
              FROM vw_nw_assignment_pool_vendor a
             WHERE a.ctrl_num >= 1000000 AND a.network_id = current_network_id()
               AND a.closed_date >= trunc(p_start) AND a.closed_date < trunc(p_end) + 1) b
     ORDER BY b.ctrl_num;
END
$$;

GRANT EXECUTE ON FUNCTION session_has_right(text), nw_commission_report(oracle.date, oracle.date)
    TO mossbridge_network;
GRANT SELECT, INSERT, UPDATE, DELETE ON app_rights TO mossbridge_network;
GRANT USAGE, SELECT ON SEQUENCE seq_app_rights TO mossbridge_network;

-- The demo data as the reports window shows it: sold cars with the day their funds came in
-- (with the time of day, as imports write it), offices with addresses, offices and pools with
-- fax numbers (one office of each network without, as networks have them), recent titles
-- sent to the state, and the commission report for the Admin role.
ALTER FUNCTION generate_demo(integer, text) RENAME TO generate_demo_before_reports;

CREATE FUNCTION generate_demo(p_size integer, p_password text) RETURNS integer
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_cars integer;
BEGIN
    v_cars := generate_demo_before_reports(p_size, p_password);
    PERFORM set_config('mossbridge.bulk_load', 'on', true);
    UPDATE nw_assignment
       SET buyer_date = sale_date + 2 + (9 + id % 8) * interval '1 hour'
     WHERE sale_date IS NOT NULL AND buyer_date IS NULL;
    UPDATE nw_orgbox SET address1 = (100 + id % 900) || ' Claims Road'
     WHERE type = 1 AND address1 IS NULL;
    UPDATE nw_orgbox o
       SET fax = '(214) 555-' || lpad((1000 + o.id % 9000)::text, 4, '0')
     WHERE o.type = 1 AND o.fax IS NULL
       AND o.id <> (SELECT min(x.id) FROM nw_orgbox x WHERE x.type = 1 AND x.network_id = o.network_id);
    UPDATE nw_pool SET pool_fax = '1-972-555-' || lpad((2000 + id % 8000)::text, 4, '0')
     WHERE pool_fax IS NULL;
    -- Titles of a few active cars went to the state in the last two weeks.
    UPDATE nw_assignment
       SET title_state_sent_date = trunc(oracle.sysdate()) - 1 - id % 12 + interval '11 hours'
     WHERE title_state_sent_date IS NOT NULL AND action_pending = 1 AND id % 3 = 0;
    INSERT INTO app_rights (appid, owner_id, right_name)
    SELECT r.appid, r.id, 'CommissionReport' FROM app_roles r JOIN apps a ON a.id = r.appid
     WHERE a.appname = 'Fendrake' AND r.role = 'Admin'
    ON CONFLICT DO NOTHING;
    RETURN v_cars;
END
$$;
