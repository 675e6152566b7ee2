 <tr><td>User</td>
     <td><select name='user'>
          <option value='administrator' selected>administrator</option>
          <option value='operator'>operator</option>
          <option value='user'>user</option>
         </select></td></tr>
